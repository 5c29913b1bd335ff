#include "atk_util.h"
#include "wx_gtest.h"

#include <appstate.h>
#include <fakes.h>
#include <makerfake.h>
#include <mywin.h>
#include <tesscore.h>
#include <ui/reportlist.h>
#include <update.h>

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr size_t MiB = 1048576;
const char* const title = "Tessivo Version 1.2. By Corvalen.";
const char* const unable = "Unable to download update.";
const char* const unverified = "The downloaded update could not be verified, so it was not opened.";
const char* const complete =
    "The download is now complete. We will now launch the installer for you and exit the program.";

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
        m_probe();
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + m_text + "\""; }

private:
    wxString m_caption, m_text;
    std::function<void()> m_probe;
};

class Update : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key = new fakes::MinisignKey;
        stranger = new fakes::MinisignKey;
    }
    static void TearDownTestSuite() {
        delete key;
        delete stranger;
    }

    void SetUp() override {
        saved = g.services;
        saved_downloads = g.downloads;
        saved_open = tesscore::open_file;
        saved_browser = tesscore::open_in_browser;
        g.services.maker_http = maker.http_url();
        g.services.maker_https = maker.https_url();
        g.services.ca_bundle = fakes::test_ca().ca_cert;
        g.services.connect_timeout = 3;
        g.services.stall_timeout = 2;
        g.services.update_pubkey = key->public_key_line();
        work = fakes::make_temp_dir("tessivo-update");
        g.downloads = work + "/Downloads";  // missing: the download makes it
        g.portable = 0;
        tesscore::open_file = [this](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        tesscore::open_in_browser = [this](const std::string& url) {
            browsed.push_back(url);
            return true;
        };
        maker.publish("1.3/Faster tests");
        maker.set_installer(5 * MiB / 2);
        maker.sign_with(*key);
    }
    void TearDown() override {
        close_frame();
        // A program that ended mid-transfer leaves its download behind.
        g.urldata.reset();
        g.urlfile.reset();
        g.openfile.reset();
        g.services = saved;
        g.downloads = saved_downloads;
        g.portable = 0;
        tesscore::open_file = saved_open;
        tesscore::open_in_browser = saved_browser;
        std::filesystem::remove_all(work);
    }
    void close_frame() {
        if (frame) frame->Destroy();
        RunLoopUntil([&] { return !frame; }, 2000);
        frame = nullptr;
        g.frame = nullptr;
    }

    std::string installer_path() const { return g.downloads + "/" + update::installer_name("1.3"); }

    // Start-up with the update accepted: the download screen is up.
    void start_accepted() {
        wxTEST_DIALOG(frame = new Mywin(nullptr, title),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES));
        ASSERT_TRUE(frame);
    }
    // Runs the ticks until the window is gone or the menu is back.
    bool run_download(long ms = 20000) {
        return RunLoopUntil([&] { return !frame || frame->menu; }, ms);
    }
    bool on_menu() {
        return frame && frame->menu &&
               RunLoopUntil([&] { return frame->panel->IsShown() && wxWindow::FindFocus() == frame->menu; });
    }

    fakes::MakerFake maker;
    static fakes::MinisignKey* key;
    static fakes::MinisignKey* stranger;
    std::string work;
    wxWeakRef<Mywin> frame;
    std::vector<std::string> opened, browsed;

private:
    appstate::Services saved;
    std::string saved_downloads;
    std::function<bool(const std::string&)> saved_open, saved_browser;
};
fakes::MinisignKey* Update::key = nullptr;
fakes::MinisignKey* Update::stranger = nullptr;

}  // namespace

TEST_F(Update, NoUsableNewerVersionGoesStraightToTheMenuWithoutAWord) {
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"the running version", "1.2/anything"},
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
        frame = new Mywin(nullptr, title);  // any dialog here fails the run
        EXPECT_TRUE(on_menu());
        EXPECT_EQ(7, frame->menu->row_count());
        close_frame();
    }
    EXPECT_EQ(static_cast<size_t>(std::size(cases)), maker.version_targets().size());
    EXPECT_EQ(0, maker.installer_requests());
}

TEST_F(Update, AnUnreachableSilentOrEndlessSiteEndsTheCheckAndTheMenuFollows) {
    fakes::SilentServer silent;
    const std::string sites[] = {
        "http://127.0.0.1:" + std::to_string(fakes::refused_port()),
        "http://127.0.0.1:" + std::to_string(silent.port()),
        maker.http_url(),  // dripping for ever
    };
    maker.version_drip = true;
    g.services.connect_timeout = 30;
    g.services.stall_timeout = 30;
    for (const auto& site : sites) {
        SCOPED_TRACE(site);
        g.services.maker_http = site;
        frame = new Mywin(nullptr, title);
        EXPECT_TRUE(on_menu());
        close_frame();
    }
}

TEST_F(Update, ADifferentVersionIsOfferedAndNoLeavesTheMenu) {
    struct Case {
        std::string body, version, description;
    };
    const Case cases[] = {
        {"1.3/Faster tests", "1.3", "Faster tests"},
        {"1.1/Older", "1.1", "Older"},             // text equality: an older one is offered too
        {"1.3/Fixes\n", "1.3", "Fixes\n"},         // the line break stands in the question
        {"1.3/Fixes/ignored", "1.3", "Fixes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        maker.publish(c.body);
        wxTEST_DIALOG(frame = new Mywin(nullptr, title),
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
        browsed.clear();
        wxTEST_DIALOG(frame = new Mywin(nullptr, title),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", true), answer));
        EXPECT_TRUE(on_menu());
        if (answer == wxID_YES)
            EXPECT_EQ(std::vector<std::string>{maker.http_url() + "/corvalensoftware.php"}, browsed);
        else
            EXPECT_TRUE(browsed.empty());
        close_frame();
    }
    EXPECT_EQ(0, maker.installer_requests());
}

TEST_F(Update, YesDownloadsChunkByChunkThenAnnouncesOpensAndCloses) {
    for (bool with_length : {true, false}) {
        SCOPED_TRACE(with_length ? "content-length" : "no content-length");
        maker.set_installer(5 * MiB / 2, with_length);
        maker.sign_with(*key);
        opened.clear();
        std::filesystem::remove_all(g.downloads);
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
        const wxWeakRef<wxPanel> screen = frame->panel;

        std::vector<std::int64_t> counts;
        std::vector<int> gauge;
        bool screen_gone = false, opened_before = true;
        auto watch = [&] {
            return RunLoopUntil(
                [&] {
                    if (frame && frame->progress && (counts.empty() ? 0 : counts.back()) != g.file_size_dl) {
                        counts.push_back(g.file_size_dl);
                        gauge.push_back(frame->progress->GetValue());
                    }
                    return !frame;
                },
                20000);
        };
        bool closed = false;
        wxTEST_DIALOG(closed = watch(), ExpectMessageProbe("Success!", complete, [&] {
                          screen_gone = !screen;
                          opened_before = !opened.empty();
                      }));
        EXPECT_TRUE(closed);  // closeme ended the program
        EXPECT_TRUE(screen_gone);
        EXPECT_FALSE(opened_before);
        EXPECT_EQ((std::vector<std::int64_t>{MiB, 2 * MiB, 5 * MiB / 2}), counts);
        if (with_length) {
            EXPECT_EQ((std::vector<int>{40, 80, 100}), gauge);
        }
        EXPECT_EQ(std::vector<std::string>{installer_path()}, opened);
        std::ifstream in(installer_path(), std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == maker.installer());
    }
}

TEST_F(Update, ATransferThatBreaksOffIsRejectedAndTheMenuComesBack) {
    maker.after_chunks = 2;
    for (auto mode : {fakes::MakerFake::Installer::CloseAfter, fakes::MakerFake::Installer::StallAfter}) {
        maker.mode = mode;
        start_accepted();
        bool back = false;
        wxTEST_DIALOG(back = run_download(), ExpectMessage("Error.", unable, wxID_OK),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
        EXPECT_TRUE(back);
        EXPECT_TRUE(on_menu());
        EXPECT_EQ(static_cast<std::int64_t>(2 * MiB), g.file_size_dl);
        EXPECT_TRUE(opened.empty());
        close_frame();
    }
}

TEST_F(Update, AfterARejectionTheOfferComesAgainAndYesStartsAFreshDownload) {
    maker.mode = fakes::MakerFake::Installer::CloseAfter;
    maker.after_chunks = 1;
    start_accepted();
    maker.mode = fakes::MakerFake::Installer::Whole;  // the transfer under way still breaks; the next one is whole
    bool reached = false;
    auto until_restarted = [&] { return RunLoopUntil([&] { return maker.installer_requests() == 2; }, 20000); };
    wxTEST_DIALOG(reached = until_restarted(), ExpectMessage("Error.", unable, wxID_OK),
                  ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES));
    ASSERT_TRUE(reached);
    EXPECT_EQ(nullptr, frame->menu);
    ASSERT_NE(nullptr, frame->dtimer);
    EXPECT_TRUE(frame->dtimer->IsRunning());
    bool closed = false;
    wxTEST_DIALOG(closed = run_download(), ExpectMessage("Success!", complete, wxID_OK));
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::vector<std::string>{installer_path()}, opened);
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
            std::ofstream(work + "/a file") << "x";
            g.downloads = work + "/a file/Downloads";
        }
        const size_t plain_before = maker.plain.request_count();
        wxTEST_DIALOG(frame = new Mywin(nullptr, title),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_YES),
                      ExpectMessage("Error.", unable, wxID_OK),
                      ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
        EXPECT_TRUE(on_menu());
        EXPECT_EQ(nullptr, frame->dtimer);  // no tick can come
        EXPECT_EQ(nullptr, g.urlfile);
        // Only the version file was asked for again: the redirect was not followed.
        EXPECT_EQ(plain_before + 2, maker.plain.request_count());
        close_frame();
        g.downloads = work + "/Downloads";
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, AFailedWriteSaysSoAndClosesTheProgram) {
    std::filesystem::create_directories(g.downloads);
    std::filesystem::create_symlink("/dev/full", installer_path());
    start_accepted();
    bool closed = false;
    wxTEST_DIALOG(closed = run_download(), ExpectMessage("Error!", "Unable to write to file.", wxID_OK));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(frame);
    EXPECT_EQ(static_cast<std::int64_t>(MiB), g.file_size_dl);  // counted before the write
    EXPECT_TRUE(opened.empty());
}

TEST_F(Update, OnlyAnInstallerWithTheMakersSignatureIsOpened) {
    const std::string small = std::string(3000, 'i');
    struct Case {
        const char* what;
        bool opens;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"ED signature", true, [&] { maker.set_signature(key->sign(maker.installer())); }},
        {"Ed signature", true, [&] { maker.set_signature(key->sign(maker.installer(), true)); }},
        {"one flipped byte in the file", false,
         [&] {
             std::string other = maker.installer();
             other[1500] ^= 1;
             maker.set_signature(key->sign(other));
         }},
        {"another key", false, [&] { maker.set_signature(stranger->sign(maker.installer())); }},
        {"no key configured", false, [&] { g.services.update_pubkey.clear(); }},
        {"no signature published", false, [&] { maker.set_signature(""); }},
        {"a malformed signature", false, [&] { maker.set_signature("untrusted comment: x\nnonsense\n"); }},
        {"a huge signature", false, [&] { maker.set_signature(std::string(MiB, 'A')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        maker.set_installer(3000);
        maker.sign_with(*key);
        g.services.update_pubkey = key->public_key_line();
        opened.clear();
        c.arrange();
        start_accepted();
        bool done = false;
        if (c.opens) {
            wxTEST_DIALOG(done = run_download(), ExpectMessage("Success!", complete, wxID_OK));
            EXPECT_FALSE(frame);
            EXPECT_EQ(std::vector<std::string>{installer_path()}, opened);
            EXPECT_TRUE(std::filesystem::exists(installer_path()));
        } else {
            wxTEST_DIALOG(done = run_download(), ExpectMessage("Error.", unverified, wxID_OK),
                          ExpectMessage("Update Available.", question("1.3", "Faster tests", false), wxID_NO));
            EXPECT_TRUE(on_menu());
            EXPECT_TRUE(opened.empty());
            EXPECT_FALSE(std::filesystem::exists(installer_path()));
            close_frame();
        }
        EXPECT_TRUE(done);
    }
}
