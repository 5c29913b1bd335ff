/*
 * Runs the update from the check at start-up to the opened installer, with the real window against
 * a local fake of the maker's site. The fixture sets addresses, short time limits, the accepted
 * key and private folders in the shared state g, and its hooks record what would be opened.
 * Creating the window runs the check and shows the offer; a yes starts a download that a timer
 * carries on while the event loop runs. It ends either with the window gone or with the menu back,
 * and the tests then look at the messages, the files left and the recorded calls.
 */
#include "atk_util.h"
#include "pseudo.h"
#include "wx_gtest.h"

#include <appstate.h>
#include <fakes.h>
#include <makerfake.h>
#include <mywin.h>
#include <tesscore.h>
#include <ui/reportlist.h>
#include <update.h>
#include <update/installer.h>
#include <utf8.h>

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Sizes of installers are given in this unit, and it is also the most that the count of received
// bytes may grow by from one tick to the next.
constexpr size_t MiB = 1048576;
const char* const title = "Tessivo Version 1.2. By Corvalen.";
// Expected when a download cannot start, breaks off or exceeds the size limit; the two texts after
// it stand for a failed signature check and for a server that is silent or too slow.
const char* const unable = "Unable to download update.";
const char* const unverified = "The downloaded update could not be verified, so it was not opened.";
const char* const stopped = "The download of the update stopped. Please try again later.";
const char* const complete =
    "The download is now complete. We will now launch the installer for you and exit the program.";

// Builds the expected offer. The description is followed by a full stop whatever it ends in, so
// "Fixes " gives "Fixes . Would you like"; only the closing question differs in portable mode.
wxString question(const std::string& version, const std::string& description, bool portable) {
    return wxString::FromUTF8("An update is available. You are running version 1.2, but version " + version +
                              " is available. " + description + ". " +
                              (portable ? "Would you like to view the website so you can download the portable version?"
                                        : "Would you like to download it now?"));
}

// Answers a message box like ExpectMessage, and first runs a probe of the
// program's state at the moment the box is up.
class ExpectMessageProbe : public wxExpectModalBase<wxMessageDialog, ExpectMessageProbe> {
public:
    ExpectMessageProbe(const wxString& caption, const wxString& text, std::function<void()> probe)
        : m_caption(caption), m_text(text), m_probe(std::move(probe)) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(m_caption, dlg->GetCaption());
        EXPECT_EQ(m_text, dlg->GetMessage());
        // Runs before the answer is returned, so the code that opened the box is still waiting.
        // Files or server settings changed here are what it meets when it goes on.
        m_probe();
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + m_text + "\""; }

private:
    wxString m_caption, m_text;
    std::function<void()> m_probe;
};

// Each test has its own fake site and temporary folder, while the two keys are shared by the
// suite. The program is told to accept only key; stranger makes signatures that are well formed
// but must be refused.
class Update : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key = new fakes::MinisignKey(fakes::MinisignKey::maker);
        stranger = new fakes::MinisignKey(fakes::MinisignKey::stranger);
    }
    static void TearDownTestSuite() {
        delete key;
        delete stranger;
    }

    void SetUp() override {
        saved = g.services;
        saved_downloads = g.downloads;
        // Kept short so that a trickling server is given up quickly. Hooks are handed to the
        // window when it is made, so a test that wants another limit has to set it before that.
        hooks.installer_limits.slow_seconds = 2;
        g.services.maker_http = maker.http_url();
        g.services.maker_https = maker.https_url();
        g.services.ca_bundle = fakes::test_ca().ca_cert;
        g.services.connect_timeout = 3;
        g.services.stall_timeout = 2;
        g.services.update_pubkey = key->public_key_line();
        work = fakes::make_temp_dir("tessivo-update");
        g.downloads = work + "/Downloads";  // missing: the download makes it
        // Two places matter: this private folder, where a download is received and checked, and
        // the downloads folder, which gets a copy under the installer's name.
        g.updates = work + "/private/update";
        g.portable = 0;
        hooks.open_file = [this](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        hooks.open_in_browser = [this](const std::string& url) {
            browsed.push_back(url);
            return true;
        };
        maker.publish("1.3/Faster tests");
        // 2621440 bytes, or two and a half chunks, so a whole transfer needs at least three ticks
        // and its progress can be watched.
        maker.set_installer(5 * MiB / 2);
        // The signature covers the bytes just set, so it has to come after them. A test that
        // changes the installer and expects it to be opened must sign again.
        maker.sign_with(*key);
    }
    void TearDown() override {
        // The window goes first, so that nothing of it runs on with the restored services or in a
        // folder that is being removed.
        close_frame();
        g.services = saved;
        g.downloads = saved_downloads;
        g.portable = 0;
        std::filesystem::remove_all(utf8::to_path(work));
    }
    void close_frame() {
        // Destroy only marks a top-level window, and wx deletes it later at idle time. The loop
        // runs until the weak reference turns null, for 2 seconds at most; with no window left
        // there is nothing to wait for.
        if (frame) frame->Destroy();
        RunLoopUntil([&] { return !frame; }, 2000);
        frame = nullptr;
        g.frame = nullptr;
    }

    std::string installer_path() const { return update::installer_path(g.downloads, "1.3"); }
    // Bytes still being received carry this name, in the private folder and not in the downloads
    // folder.
    std::string part_path() const { return ready_path() + ".part"; }
    // The checked installer, opened from the private folder.
    std::string ready_path() const { return update::installer_path(g.updates, "1.3"); }
    // Nothing received or unchecked is left: not under the installer's name, not in the private folder.
    void expect_nothing_left() const {
        EXPECT_FALSE(std::filesystem::exists(utf8::to_path(installer_path())));
        EXPECT_FALSE(std::filesystem::exists(utf8::to_path(part_path())));
        EXPECT_FALSE(std::filesystem::exists(utf8::to_path(ready_path())));
        // With the error code a downloads folder that was never made counts as empty instead of
        // throwing; anything found in it is a failure.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(utf8::to_path(g.downloads), ec))
            ADD_FAILURE() << e.path();
    }
    // A signature of the current installer by key with that trusted comment.
    void sign(const std::string& comment, bool legacy = false) {
        // The trusted comment is signed along with the file, and the program looks in it for the
        // installer's name. That makes the comment alone enough to decide whether a sound
        // signature is accepted.
        maker.set_signature(key->sign(maker.installer(), legacy, comment));
    }

    // Start-up with the update accepted: the download screen is up.
    void start_accepted() {
        // The offer appears while the constructor is still running, so the constructor itself is
        // the code run under the expected dialog. When it returns, the download has been started.
        wxTEST_DIALOG(frame = new Mywin(nullptr, title, hooks),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES));
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(frame);
    }
    // Runs the ticks until the window is gone or the menu is back.
    bool run_download(long ms = 20000) {
        // True for both ends, a closed program and a rejected download, so callers look at frame
        // or on_menu() to tell them apart. The null check comes first because the window may go
        // during the loop.
        return RunLoopUntil([&] { return !frame || frame->menu; }, ms);
    }
    // The menu existing is not enough: its panel must be shown and the keyboard focus must have
    // reached it.
    bool on_menu() {
        return frame && frame->menu &&
               RunLoopUntil([&] { return frame->panel->IsShown() && wxWindow::FindFocus() == frame->menu; });
    }

    fakes::MakerFake maker;
    static fakes::MinisignKey* key;
    static fakes::MinisignKey* stranger;
    std::string work;
    // A weak reference, since the window deletes itself when the program closes; it then turns
    // null, which is how the tests see that the program has ended.
    wxWeakRef<Mywin> frame;
    tesscore::Hooks hooks;  // for every window the test makes
    std::vector<std::string> opened, browsed;

private:
    appstate::Services saved;
    std::string saved_downloads;
};
fakes::MinisignKey* Update::key = nullptr;
fakes::MinisignKey* Update::stranger = nullptr;

}  // namespace

TEST_F(Update, NoUsableNewerVersionGoesStraightToTheMenuWithoutAWord) {
    struct Case {
        const char* what;
        std::string body;
    };
    // None of these may count as newer and usable; 1.2.0 equals 1.2. The binary body is given its
    // length of 12, because it holds zero bytes at which a plain C string would end, and it does
    // contain a slash, so a lacking field is not what stops it.
    const Case cases[] = {
        {"the running version", "1.2/anything"},
        {"the running version, written longer", "1.2.0/anything"},
        {"an older version", "1.1/Older build"},
        {"a version that does not compare", "1.3-rc_1/Fixes"},
        {"a space in field 0", "1.3 /Fixes"},
        {"a backslash in field 0", "1\\3/Fixes"},
        {"a leading space", " 1.3/Fixes"},
        {"no field 1", "1.3"},
        {"no field 1 and a line break", "1.3\n"},
        {"an empty file", ""},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0/x", 12)},
        {"huge", "1.3/" + std::string(2 * MiB, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maker.publish(c.body);
        frame = new Mywin(nullptr, title, hooks);  // any dialog here fails the run
        EXPECT_TRUE(on_menu());
        // Seven rows are the whole menu, so a bad reply costs the user nothing.
        EXPECT_EQ(7, frame->menu->row_count());
        close_frame();
    }
    // One request for each of the twelve bodies: this shows that the check did run and was not
    // simply left out.
    EXPECT_EQ(static_cast<size_t>(std::size(cases)), maker.version_targets().size());
    EXPECT_TRUE(maker.version_targets(false).empty());  // never over plain HTTP
    EXPECT_EQ(0, maker.installer_requests());
}

TEST_F(Update, SwitchedOffNothingIsAskedFor) {
    // Set before the window is made, as the check belongs to its start-up. Both the secure and the
    // plain server must then see no request at all.
    g.services.update_check = false;
    frame = new Mywin(nullptr, title, hooks);
    EXPECT_TRUE(on_menu());
    EXPECT_EQ(0u, maker.secure.request_count());
    EXPECT_EQ(0u, maker.plain.request_count());
}

TEST_F(Update, AnUnreachableSilentOrEndlessSiteEndsTheCheckAndTheMenuFollows) {
    fakes::SilentServer silent;
    // One site refuses the connection, one accepts it and says nothing, and one keeps sending
    // without an end.
    const std::string sites[] = {
        "https://127.0.0.1:" + std::to_string(fakes::refused_port()),
        "https://127.0.0.1:" + std::to_string(silent.port()),
        maker.https_url(),  // dripping for ever
    };
    maker.version_drip = true;
    // Raised from the fixture's 3 and 2 seconds, so that the menu's return does not rest on those
    // short values.
    g.services.connect_timeout = 30;
    g.services.stall_timeout = 30;
    for (const auto& site : sites) {
        SCOPED_TRACE(site);
        g.services.maker_https = site;
        frame = new Mywin(nullptr, title, hooks);
        EXPECT_TRUE(on_menu());
        close_frame();
    }
}

TEST_F(Update, ANewerVersionIsOfferedAndNoLeavesTheMenu) {
    struct Case {
        std::string body, version, description;
    };
    // The body is split at slashes, and what follows a second one is dropped. In the fourth case
    // the escape character and U+009B each become the replacement character U+FFFD, while the
    // direction override U+202E disappears.
    const Case cases[] = {
        {"1.3/Faster tests", "1.3", "Faster tests"},
        {"1.10/Later", "1.10", "Later"},           // numbers, not text: 1.10 comes after 1.2
        {"1.3/Fixes\n", "1.3", "Fixes "},          // a line break is shown as a space
        // Controls and a right-to-left override from the site: shown, harmless.
        {"1.3/\x1b[2JFixes\xE2\x80\xAE gnp.exe\xC2\x9B", "1.3", "\xEF\xBF\xBD[2JFixes gnp.exe\xEF\xBF\xBD"},
        {"1.3/Fixes/ignored", "1.3", "Fixes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        maker.publish(c.body);
        wxTEST_DIALOG(frame = new Mywin(nullptr, title, hooks),
                      ExpectMessage("Update Available.", question(c.version, c.description, false), wxID_NO));
        EXPECT_TRUE(on_menu());
        close_frame();
    }
    EXPECT_EQ(0, maker.installer_requests());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, PortableModeOffersTheSoftwarePageAndTheMenuFollowsEitherWay) {
    g.portable = 1;
    for (int answer : {wxID_YES, wxID_NO}) {
        // The list would otherwise still hold the page opened in the round before, and the check
        // for a no would fail.
        browsed.clear();
        wxTEST_DIALOG(frame = new Mywin(nullptr, title, hooks),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", true), answer));
        EXPECT_TRUE(on_menu());
        // Yes opens the maker's page in the browser and nothing more; in neither case is the
        // installer requested.
        if (answer == wxID_YES)
            EXPECT_EQ(std::vector<std::string>{maker.http_url() + "/corvalensoftware.php"}, browsed);
        else
            EXPECT_TRUE(browsed.empty());
        close_frame();
    }
    EXPECT_EQ(0, maker.installer_requests());
}

TEST_F(Update, YesDownloadsChunkByChunkThenAnnouncesOpensAndCloses) {
    // Without a content-length the gauge has no total to work from, so its exact values are
    // checked only in the first round.
    for (bool with_length : {true, false}) {
        SCOPED_TRACE(with_length ? "content-length" : "no content-length");
        maker.set_installer(5 * MiB / 2, with_length);
        maker.sign_with(*key);
        opened.clear();
        // The first round leaves its installer here. Were it still present, the watch below would
        // take it for a file named before it was checked.
        std::filesystem::remove_all(utf8::to_path(g.downloads));
        start_accepted();

        // The download screen, not the menu.
        EXPECT_EQ(nullptr, frame->menu);
        EXPECT_EQ("1.3", frame->version);
        ASSERT_NE(nullptr, frame->progress);
        EXPECT_EQ("Download Progress", frame->progress->GetName());
        EXPECT_EQ("Download Progress", FocusName(frame->progress));
        EXPECT_EQ("Downloading Update.", ScreenName(frame->panel));
        EXPECT_EQ(100, frame->progress->GetRange());
        bool labelled = false;
        for (wxWindow* c : frame->panel->GetChildren())
            if (auto* t = wxDynamicCast(c, wxStaticText)) labelled = t->GetLabel() == "Downloading Update.";
        EXPECT_TRUE(labelled);
        EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
        // Weak, so that the probe can tell whether the download screen has been destroyed by the
        // time the success message is up.
        const wxWeakRef<wxPanel> screen = frame->panel;

        // Each tick writes what has come, at most one chunk, and the gauge follows.
        std::vector<std::int64_t> counts;
        std::vector<int> gauge;
        bool named_early = false;
        // Each starts as the opposite of what is expected, so the test also fails if the probe
        // never runs.
        bool screen_gone = false, opened_before = true, saved_at_success = false;
        auto watch = [&] {
            return RunLoopUntil(
                [&] {
                    // Notes a count only when it has changed, and an empty list stands for 0, so
                    // the first entry is the first data received. The window and its download are
                    // tested before use, since both can be gone while the loop still runs.
                    if (frame && frame->download && (counts.empty() ? 0 : counts.back()) != frame->download->file_size_dl) {
                        counts.push_back(frame->download->file_size_dl);
                        gauge.push_back(frame->progress->GetValue());
                        named_early = named_early || std::filesystem::exists(utf8::to_path(installer_path()));
                    }
                    return !frame;
                },
                20000);
        };
        bool closed = false;
        wxTEST_DIALOG(closed = watch(), ExpectMessageProbe("Success!", complete, [&] {
                          // State seen while the box waits: the download screen is gone and the
                          // file is saved, but nothing has been opened yet.
                          screen_gone = !screen;
                          opened_before = !opened.empty();
                          saved_at_success = std::filesystem::exists(utf8::to_path(installer_path()));
                      }));
        EXPECT_TRUE(closed);  // closeme ended the program
        EXPECT_TRUE(screen_gone);
        EXPECT_FALSE(opened_before);
        EXPECT_TRUE(saved_at_success);
        EXPECT_FALSE(named_early);  // no unchecked byte ever had the installer's name
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(static_cast<std::int64_t>(5 * MiB / 2), counts.back());
        for (size_t i = 0; i < counts.size(); ++i) {
            // The first count is compared with 0, every later one with the count before it.
            EXPECT_LE(counts[i] - (i ? counts[i - 1] : 0), static_cast<std::int64_t>(MiB));
            if (with_length) {
                // After one full chunk this is 1048576 of 2621440 bytes, so 40; after two it is
                // 80, and at the end 100. The cast cuts off any fraction.
                EXPECT_EQ(static_cast<int>(static_cast<double>(counts[i]) / (5.0 * MiB / 2) * 100.0), gauge[i]);
            }
        }
        // The private copy is what gets opened; the one in the downloads folder has the same bytes
        // but is never handed to the hook.
        EXPECT_EQ(std::vector<std::string>{ready_path()}, opened);
        for (const std::string& copy : {ready_path(), installer_path()}) {
            std::ifstream in(copy, std::ios::binary);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == maker.installer()) << copy;
        }
        EXPECT_FALSE(std::filesystem::exists(utf8::to_path(part_path())));
#ifndef _WIN32
        // Only the owner may enter, read or write the private folder. Checked on systems with
        // POSIX permissions only.
        EXPECT_EQ(std::filesystem::perms::owner_all, std::filesystem::status(utf8::to_path(g.updates)).permissions());
#endif
    }
}

TEST_F(Update, TheOfferAndTheDownloadAreInTheUsersLanguage) {
    InPseudoLanguage language;
    // The description comes from the site and is shown untranslated; digits have no letters that
    // could be taken for text left in English.
    maker.publish("1.3/2024");
    // Small enough for a single chunk, as only the wording matters here.
    maker.set_installer(3000);
    maker.sign_with(*key);
    // Declined in portable mode, then accepted.
    g.portable = 1;
    wxTEST_DIALOG(frame = new Mywin(nullptr, title, hooks), ExpectTranslatedMessage(wxID_NO));
    EXPECT_TRUE(on_menu());
    close_frame();
    g.portable = 0;
    wxTEST_DIALOG(frame = new Mywin(nullptr, title, hooks), ExpectTranslatedMessage(wxID_YES));
    ASSERT_TRUE(frame);
    ASSERT_NE(nullptr, frame->progress);
    EXPECT_TRUE(InPseudo(ScreenName(frame->panel)));
    EXPECT_TRUE(InPseudo(FocusName(frame->progress)));
    for (wxWindow* c : frame->panel->GetChildren())
        if (auto* t = wxDynamicCast(c, wxStaticText)) {
            EXPECT_TRUE(InPseudo(t->GetLabel()));
        }
    bool done = false;
    wxTEST_DIALOG(done = run_download(), ExpectTranslatedMessage());
    EXPECT_TRUE(done);
    EXPECT_EQ(std::vector<std::string>{ready_path()}, opened);
}

TEST_F(Update, ATransferThatBreaksOffOrStopsIsRejectedAndTheMenuComesBack) {
    // Two chunks arrive before the server misbehaves, so there is a partly written file that has
    // to be cleaned up.
    maker.after_chunks = 2;
    struct Case {
        fakes::MakerFake::Installer mode;
        const char* message;
    };
    // A closed connection is a failure at once, while a silent one runs into a time limit. The
    // trickle is never silent for long, so it takes the limit on slowness, 2 seconds in this
    // fixture, to end it.
    const Case cases[] = {
        {fakes::MakerFake::Installer::CloseAfter, unable},
        {fakes::MakerFake::Installer::StallAfter, stopped},
        {fakes::MakerFake::Installer::Trickle, stopped},
    };
    for (const auto& c : cases) {
        maker.mode = c.mode;
        start_accepted();
        bool back = false;
        // After the error the same version is offered once more, and only the no to that offer
        // brings the menu back.
        wxTEST_DIALOG(back = run_download(), ExpectMessage("Error.", c.message, wxID_OK),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
        EXPECT_TRUE(back);
        EXPECT_TRUE(on_menu());
        EXPECT_EQ(nullptr, frame->download);
        expect_nothing_left();
        EXPECT_TRUE(opened.empty());
        close_frame();
    }
}

// A server that trickles holds nothing up: the window answers, and closes at once.
TEST_F(Update, ATrickleNeverHoldsTheWindow) {
    maker.mode = fakes::MakerFake::Installer::Trickle;
    // The six rounds below settle for 1.8 seconds in all, too near the fixture's limit of 2; with
    // 30 the transfer is still alive when the window is closed.
    hooks.installer_limits.slow_seconds = 30;
    start_accepted();
    // Events keep coming while bytes trickle in; each is answered within a tick or two.
    for (int i = 0; i < 6; ++i) {
        bool answered = false;
        // The call is queued as an event, so it is answered only if the event loop is free. A tick
        // that blocked on the slow server would miss the limit of one second.
        frame->CallAfter([&] { answered = true; });
        EXPECT_TRUE(RunLoopUntil([&] { return answered; }, 1000)) << i;
        EXPECT_EQ("Download Progress", FocusName(frame->progress));
        Settle(300);
    }
    ASSERT_TRUE(frame->download);
    // Some bytes must have come, so that closing really interrupts a transfer under way and leaves
    // a partial file to remove.
    EXPECT_GT(frame->download->file_size_dl, 0);
    frame->closeme();  // what the close box does
    // The window goes at the next idle time, its transfer abandoned rather than waited for.
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            // The deletion of a closed window waits for idle time, so idle processing is run by
            // hand. The 2 seconds allowed are far below the 30 of the slowness limit, so waiting
            // for the transfer would fail.
            wxTheApp->ProcessIdle();
            return !frame;
        },
        2000));
    expect_nothing_left();
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, TabStaysOnTheLabelledGauge) {
    // A trickle keeps the download screen up for as long as the keys are being tried.
    maker.mode = fakes::MakerFake::Installer::Trickle;
    hooks.installer_limits.slow_seconds = 30;
    start_accepted();
    // With no window manager the question's box takes the keyboard with it: give it back.
    frame->Raise();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
    wxUIActionSimulator sim;
    for (int i = 0; i < 3; ++i) {
        sim.Char(WXK_TAB);
        // Simulated keys arrive through the event queue, so they need some time before the focus
        // is looked at.
        Settle(150);
        EXPECT_EQ(frame->progress, wxWindow::FindFocus()) << i;
    }
#ifdef __WXGTK__
    // "Downloading Update." is the gauge's label for a screen reader.
    AtkRelationSet* relations = atk_object_ref_relation_set(FocusAccessible(frame->progress));
    AtkRelation* by = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
    ASSERT_NE(nullptr, by);
    GPtrArray* targets = atk_relation_get_target(by);
    ASSERT_EQ(1u, targets->len);
    EXPECT_EQ("Downloading Update.", AtkName(ATK_OBJECT(g_ptr_array_index(targets, 0))));
    // The set came with a reference of its own that must be given back. The relation and its
    // targets belong to the set, so this has to follow their last use.
    g_object_unref(relations);
#endif
}

TEST_F(Update, AfterARejectionTheOfferComesAgainAndYesStartsAFreshDownload) {
    maker.mode = fakes::MakerFake::Installer::CloseAfter;
    maker.after_chunks = 1;
    start_accepted();
    bool reached = false;
    // Two requests mean the broken transfer and its restart. Stopping there keeps the success
    // message out of this step, to be answered by the next one. The server is switched to whole
    // replies while the error box is up, before the second download can begin.
    auto until_restarted = [&] { return RunLoopUntil([&] { return maker.installer_requests() == 2; }, 20000); };
    // The transfer under way breaks; the next one is whole.
    wxTEST_DIALOG(reached = until_restarted(),
                  ExpectMessageProbe("Error.", unable, [&] { maker.mode = fakes::MakerFake::Installer::Whole; }),
                  ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES));
    ASSERT_TRUE(reached);
    EXPECT_EQ(nullptr, frame->menu);
    ASSERT_NE(nullptr, frame->dtimer);
    // The second download needs a running timer of its own, or no further tick would carry it on.
    EXPECT_TRUE(frame->dtimer->IsRunning());
    bool closed = false;
    wxTEST_DIALOG(closed = run_download(), ExpectMessage("Success!", complete, wxID_OK));
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::vector<std::string>{ready_path()}, opened);
}

TEST_F(Update, AStartFailureShowsTheMessageOffersAgainAndNoTickFollows) {
    struct Case {
        const char* what;
        fakes::MakerFake::Installer mode;
        bool unwritable;
    };
    const Case cases[] = {
        {"404", fakes::MakerFake::Installer::Missing, false},
        {"redirect to plain HTTP", fakes::MakerFake::Installer::RedirectToHttp, false},
        {"a downloads folder that cannot be made", fakes::MakerFake::Installer::Whole, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maker.mode = c.mode;
        if (c.unwritable) {
            // A plain file stands where the parent folder should be, so creating the downloads
            // folder below it fails.
            std::ofstream(work + "/a file") << "x";
            g.downloads = work + "/a file/Downloads";
        }
        // Taken before the window is made, because the check is that the count does not grow.
        const size_t plain_before = maker.plain.request_count();
        bool back = false;
        // The constructor and the wait share one list of dialogs: a download that fails to start
        // can show its error before the constructor returns, where start_accepted() expects the
        // offer alone.
        wxTEST_DIALOG(
            {
                frame = new Mywin(nullptr, title, hooks);
                back = run_download();
            },
            ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES),
            ExpectMessage("Error.", unable, wxID_OK),
            ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
        EXPECT_TRUE(back);
        EXPECT_TRUE(on_menu());
        EXPECT_TRUE(!frame->dtimer || !frame->dtimer->IsRunning());  // no tick can come
        EXPECT_EQ(nullptr, frame->download);
        // Nothing was asked of the plain-HTTP site: the redirect was not followed.
        EXPECT_EQ(plain_before, maker.plain.request_count());
        if (!c.unwritable) expect_nothing_left();
        close_frame();
        // Back to a folder that can be made, for whichever case comes next.
        g.downloads = work + "/Downloads";
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, AFailedWriteSaysSoAndClosesTheProgram) {
#ifdef _WIN32
    // No /dev/full here: the private folder on a drive of 1 MiB that the
    // installer overflows (scripts/windows.sh mounts one under Wine).
    const char* full = std::getenv("TESSIVO_FULL_DRIVE");
    if (!full) GTEST_SKIP() << "needs a drive that fills up (TESSIVO_FULL_DRIVE, as scripts/windows.sh sets it)";
    // The process id keeps runs that share the drive apart.
    g.updates = std::string(full) + "\\tessivo-updates-" + std::to_string(GetCurrentProcessId());
    struct Gone {
        std::string dir;
        // This folder lies outside work, which is all that TearDown removes, so it is deleted here
        // however the test ends.
        ~Gone() { std::filesystem::remove_all(utf8::to_path(dir)); }
    } gone{g.updates};
#else
    // A file that takes no bytes at all.
    std::filesystem::create_directories(utf8::to_path(g.updates));
    // The link has the name the download is received under, so opening that file reaches
    // /dev/full, where every write fails for lack of space.
    std::filesystem::create_symlink("/dev/full", utf8::to_path(part_path()));
#endif
    start_accepted();
    bool closed = false;
    // Unlike the failures of the network, this one does not lead back to the menu: after the
    // message the program closes, and no second offer is expected.
    wxTEST_DIALOG(closed = run_download(), ExpectMessage("Error!", "Unable to write to file.", wxID_OK));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(frame);
    EXPECT_FALSE(std::filesystem::exists(utf8::to_path(installer_path())));
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, OnlyAnInstallerWithTheMakersSignatureForItsNameIsOpened) {
    // The name a signature must carry in its trusted comment, in a field that begins with "file:".
    // It binds the signature to this version.
    const std::string name = update::installer_name("1.3");
    struct Case {
        const char* what;
        bool opens;
        std::function<void()> arrange;
    };
    // A sound signature by the right key is not enough: the prehashed form is required, and
    // exactly one file field with the right name. Further fields do no harm. An empty public key
    // refuses everything instead of switching the check off.
    const Case cases[] = {
        {"ED signature", true, [&] { maker.sign_with(*key); }},
        {"Ed signature (not prehashed)", false, [&] { maker.sign_with(*key, true); }},
        {"more fields after the name", true, [&] { sign("timestamp:1700000000\tfile:" + name + "\thashed"); }},
        {"one flipped byte in the file",
         false,
         [&] {
             // The signature is made over a copy that differs in one bit of byte 1500, while the
             // server still sends the original.
             std::string other = maker.installer();
             other[1500] ^= 1;
             maker.set_signature(key->sign(other, false, "timestamp:1\tfile:" + name));
         }},
        {"another key", false, [&] { maker.set_signature(stranger->sign(maker.installer(), false, "timestamp:1\tfile:" + name)); }},
        {"the signature of another version's installer", false, [&] { maker.sign_with(*key, false, update::installer_name("1.1")); }},
        {"minisign's default comment", false, [&] { sign(""); }},
        {"no file field", false, [&] { sign("timestamp:1700000000"); }},
        {"two file fields", false, [&] { sign("timestamp:1\tfile:" + name + "\tfile:" + name); }},
        {"no key configured", false, [&] { g.services.update_pubkey.clear(); }},
        {"no signature published", false, [&] { maker.set_signature(""); }},
        {"a malformed signature", false, [&] { maker.set_signature("untrusted comment: x\nnonsense\n"); }},
        {"a signature file of 1 MB", false, [&] { maker.set_signature(std::string(MiB, 'A')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maker.set_installer(3000);
        // One case clears the key, so it is set again for each round. The case's own arrangement
        // has to come after these defaults to override them.
        g.services.update_pubkey = key->public_key_line();
        opened.clear();
        c.arrange();
        start_accepted();
        bool done = false;
        if (c.opens) {
            wxTEST_DIALOG(done = run_download(), ExpectMessage("Success!", complete, wxID_OK));
            EXPECT_FALSE(frame);
            EXPECT_EQ(std::vector<std::string>{ready_path()}, opened);
            EXPECT_TRUE(std::filesystem::exists(utf8::to_path(installer_path())));
            // An accepted round leaves both copies behind, and they would fail
            // expect_nothing_left() in the next refused round.
            std::filesystem::remove(utf8::to_path(installer_path()));
            std::filesystem::remove(utf8::to_path(ready_path()));
        } else {
            // The same version is not offered again: it would come back the same way.
            wxTEST_DIALOG(done = run_download(), ExpectMessage("Error.", unverified, wxID_OK));
            EXPECT_TRUE(on_menu());
            EXPECT_TRUE(opened.empty());
            expect_nothing_left();
            close_frame();
        }
        EXPECT_TRUE(done);
    }
}

// What is opened is what was checked, from the folder only this user can
// write: a copy in the downloads folder swapped while "Success!" waits is
// never opened, and a swap in the private folder is caught by the second check.
TEST_F(Update, AFileSwappedBeforeTheOpenIsNotOpened) {
    // Overwrites the file in place: the path stays the same and only its content changes.
    const auto swap = [](const std::string& path) {
        std::ofstream(utf8::to_path(path), std::ios::binary | std::ios::trunc) << "#!/bin/sh\necho swapped\n";
    };
    maker.set_installer(3000);
    maker.sign_with(*key);

    start_accepted();
    bool done = false;
    wxTEST_DIALOG(done = run_download(),
                  ExpectMessageProbe("Success!", complete, [&] { swap(installer_path()); }));
    EXPECT_TRUE(done);
    EXPECT_FALSE(frame);
    // The copy in the downloads folder was replaced while the box was up, yet the private one is
    // opened and still has the bytes that were signed.
    ASSERT_EQ(std::vector<std::string>{ready_path()}, opened);
    std::ifstream in(utf8::to_path(ready_path()), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == maker.installer());
    in.close();
    // Both copies of the first round are removed, so that what is found at the end comes from the
    // second.
    std::filesystem::remove(utf8::to_path(installer_path()));
    std::filesystem::remove(utf8::to_path(ready_path()));

    opened.clear();
    // This time the private copy is replaced after it has passed the first check. The error
    // follows the success message, and no new offer comes after it.
    start_accepted();
    done = false;
    wxTEST_DIALOG(done = run_download(),
                  ExpectMessageProbe("Success!", complete, [&] { swap(ready_path()); }),
                  ExpectMessage("Error.", unverified, wxID_OK));
    EXPECT_TRUE(done);
    EXPECT_TRUE(on_menu());
    EXPECT_TRUE(opened.empty());
    // The copy already saved in the downloads folder has to go as well, although it was not the
    // one replaced.
    expect_nothing_left();
}

TEST_F(Update, AnInstallerThatCannotBeOpenedIsNamedAndTheMenuFollows) {
    maker.set_installer(3000);
    maker.sign_with(*key);
    // Replaced before the window is made, which takes the hooks as they are then. False reports
    // that the system could not open the file.
    hooks.open_file = [this](const std::string& path) {
        opened.push_back(path);
        return false;
    };
    start_accepted();
    bool done = false;
    wxTEST_DIALOG(done = run_download(), ExpectMessage("Success!", complete, wxID_OK),
                  ExpectMessage("Error.",
                                wxString::FromUTF8("The installer could not be opened. It has been saved as " +
                                                   installer_path() + "."),
                                wxID_OK),
                  ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
    EXPECT_TRUE(done);
    EXPECT_TRUE(on_menu());
    EXPECT_EQ(std::vector<std::string>{ready_path()}, opened);
    EXPECT_TRUE(std::filesystem::exists(utf8::to_path(installer_path())));  // where the message says
    // Only the copy the message names is kept, for the user to open by hand; the private one is
    // cleared away.
    EXPECT_FALSE(std::filesystem::exists(utf8::to_path(ready_path())));
}

// Bad replies of the installer's server: each ends in its message, with nothing opened or left.
TEST_F(Update, BadInstallerRepliesEndInTheirMessage) {
    // The usual installer of 2.5 MiB fits under this limit; the one of 5 MiB and the endless body
    // do not.
    hooks.installer_limits.max_size = 4 * MiB;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"a length larger than the body",
         [&] {
             maker.mode = fakes::MakerFake::Installer::CloseAfter;
             maker.after_chunks = 1;
         },
         unable},
        {"no length, and the body broken off",
         [&] {
             // With no length announced there is no size to compare with, so the broken connection
             // itself has to count as a failure.
             maker.set_installer(5 * MiB / 2, false);
             maker.mode = fakes::MakerFake::Installer::CloseAfter;
             maker.after_chunks = 1;
         },
         unable},
        {"an endless body", [&] { maker.mode = fakes::MakerFake::Installer::Endless; }, unable},
        {"a length past the cap", [&] { maker.set_installer(5 * MiB); }, unable},
        {"headers that never come",
         [&] {
             // Nothing arrives, not even headers, so a time limit must end it, and the message is
             // the one for a stopped download. The shorter limits are not reset by the loop, so a
             // case added after this one would run with them too.
             maker.mode = fakes::MakerFake::Installer::Silent;
             g.services.connect_timeout = 1;
             g.services.stall_timeout = 1;
         },
         stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts from a whole, signed installer, and the case then changes only what
        // it is about, which is why arrange() comes last.
        maker.mode = fakes::MakerFake::Installer::Whole;
        maker.set_installer(5 * MiB / 2);
        maker.sign_with(*key);
        c.arrange();
        start_accepted();
        bool back = false;
        wxTEST_DIALOG(back = run_download(), ExpectMessage("Error.", c.message, wxID_OK),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
        EXPECT_TRUE(back);
        EXPECT_TRUE(opened.empty());
        // Holds for the broken bodies, which had already delivered a chunk, as well as for replies
        // refused before any data was kept.
        expect_nothing_left();
        close_frame();
    }
}
