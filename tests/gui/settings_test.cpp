/*
 * Drives the settings screen, and the program's whole start and exit, through the GUI, then
 * compares the settings files on disk and the global state in g with what should be there. The
 * screen tests share a fixture that begins with neither settings file present; they enter through
 * open(), change the portable tick box and leave by a button or a shortcut. The start-up tests run
 * the real main with run_until_exit() instead, so they prepare and clear the files and g by hand.
 * Since g and the files outlive a single test, what one leaves behind reaches the next.
 */
#include "atk_util.h"
#include "frame_test.h"

#include <appstate.h>
#include <mywin.h>
#include <settingsfile.h>
#include <tesscore.h>
#include <ui/reportlist.h>
#include <utf8.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string& path) {
    // Binary mode keeps line ends as stored, so results compare byte for byte. A file that cannot
    // be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program's main until "Exit." is chosen from its menu 300 ms in.
void run_until_exit() {
    // The timer is armed before main() starts because main() blocks in its own event loop, and the
    // timer fires inside that loop. It must stay alive until main() returns.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        wxListEvent exit(wxEVT_LIST_ITEM_ACTIVATED, wxID_ANY);
        wxListItem item;
        item.SetText("Exit.");
        exit.SetItem(item);
        // The handler is called directly with an event that carries only the item's text. The main
        // window must already exist when the timer fires.
        static_cast<Mywin*>(g.frame)->menuitems(exit);
    });
    closer.StartOnce(300);
    tesscore::main();
}

// Tests of the key file: the tokens are sealed without the Secret Service.
struct KeyFileOnly {
    // The switch is global and the destructor sets it to true whatever it was before, so two of
    // these must not be nested.
    KeyFileOnly() { settingsfile::secret_service_allowed = false; }
    ~KeyFileOnly() { settingsfile::secret_service_allowed = true; }
};

// Answers a "Warning." box with OK, checking its text and that it came over the
// main window rather than before it.
class WarningOverTheWindow : public wxExpectModalBase<wxMessageDialog, WarningOverTheWindow> {
public:
    explicit WarningOverTheWindow(const wxString& text) : m_text(text) {}

protected:
    // Called instead of showing the dialog, and its result is what ShowModal() returns. It uses
    // EXPECT_ macros because ASSERT_ ones need a function returning void.
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ("Warning.", dlg->GetCaption());
        EXPECT_EQ(m_text, dlg->GetMessage());
        EXPECT_TRUE(g.frame && static_cast<wxWindow*>(g.frame)->IsShown()) << "no main window yet";
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "warning \"" + m_text + "\""; }

private:
    wxString m_text;
};

class SettingsScreen : public FrameTest {
protected:
    // Both files are removed before the base set-up, so whatever it starts finds neither.
    // remove_all also copes with a directory left at the portable path and with a path that is
    // absent.
    void SetUp() override {
        installed = settingsfile::installed_path(appstate::home_folder());
        fs::remove_all(utf8::to_path(installed));
        fs::remove_all(utf8::to_path(settingsfile::portable_path));
        FrameTest::SetUp();
    }
    // The base tear-down goes first, so that a file written while the window closes is removed as
    // well.
    void TearDown() override {
        FrameTest::TearDown();
        fs::remove_all(utf8::to_path(installed));
        fs::remove_all(utf8::to_path(settingsfile::portable_path));
    }
    void open() {
        frame->settings();
        // Waiting for the focus makes sure that later keystrokes land on this screen. A failed
        // ASSERT_ leaves only open(), and the calling test carries on.
        ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->cb6; }));
    }
    std::string installed;
};

}  // namespace

TEST_F(SettingsScreen, TheBoxShowsPortableModeAndTakesTheFocus) {
    struct Case {
        appstate::Value portable;
        bool ticked;
    };
    // The value 2 shows that the box is ticked for exactly 1, not for any value other than zero.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        g.portable = c.portable;
        open();
        EXPECT_EQ(c.ticked, frame->cb6->GetValue());
        EXPECT_FALSE(frame->panel->IsShown());
        EXPECT_EQ("Run in portable mode.", frame->cb6->GetName());
        std::vector<wxString> labels;
        // Children are listed in creation order, which is also the default tab order, so the
        // comparison fixes the order of the controls as well as their labels.
        for (wxWindow* w : frame->panel2->GetChildren()) labels.push_back(w->GetLabel());
        EXPECT_EQ((std::vector<wxString>{"Run in portable mode.", "Authorise to twitter.", "Save.", "Cancel."}),
                  labels);
        click("Cancel.");
        EXPECT_TRUE(back_on_menu());
    }
}

TEST_F(SettingsScreen, SaveWritesTheFileOfTheNewModeOnly) {
    // An ofstream does not create folders; without this the write below would fail silently.
    fs::create_directories(utf8::to_path(installed).parent_path());
    std::ofstream(installed) << "installed before";
    open();
    frame->cb6->SetValue(true);
    click("Save.");
    EXPECT_TRUE(g.portable == 1);
    EXPECT_EQ(settingsfile::encode({1, 0, 0}), read_all(settingsfile::portable_path));
    EXPECT_EQ("installed before", read_all(installed));
    EXPECT_TRUE(back_on_menu());

    // Unticking with Alt+S from the keyboard writes the installed file and leaves settings.dat.
    open();
    frame->cb6->SetValue(false);
    wxUIActionSimulator sim;
    sim.Char('s', wxMOD_ALT);
    // The simulated keys arrive through the event loop, so the files are read only after the menu
    // is back.
    ASSERT_TRUE(back_on_menu());
    EXPECT_TRUE(g.portable == 0);
    EXPECT_EQ(settingsfile::encode({0, 0, 0}), read_all(installed));
    EXPECT_EQ(settingsfile::encode({1, 0, 0}), read_all(settingsfile::portable_path));
}

TEST_F(SettingsScreen, CancelAndAltBWriteNothingAndKeepTheMode) {
    open();
    // Ticking makes the screen differ from the stored mode; a Cancel that saved would show in
    // g.portable or as a new file.
    frame->cb6->SetValue(true);
    click("Cancel.");
    EXPECT_TRUE(back_on_menu());
    open();
    frame->cb6->SetValue(true);
    wxUIActionSimulator sim;
    sim.Char('b', wxMOD_ALT);
    ASSERT_TRUE(back_on_menu());
    EXPECT_TRUE(g.portable == 0);
    EXPECT_FALSE(fs::exists(utf8::to_path(installed)));
    EXPECT_FALSE(fs::exists(utf8::to_path(settingsfile::portable_path)));

    // Once the screen is gone, Alt+S saves nothing.
    sim.Char('s', wxMOD_ALT);
    // There is no event to wait for when nothing should happen, so a fixed time is allowed for a
    // stray save to appear.
    Settle(300);
    EXPECT_FALSE(fs::exists(utf8::to_path(installed)));
    EXPECT_TRUE(frame->panel->IsShown());
}

TEST_F(SettingsScreen, AFailedSaveSaysSoAndStaysOnTheScreen) {
    // A directory at the file's own name makes the write fail whatever rights the tests run with.
    fs::create_directory(utf8::to_path(settingsfile::portable_path));  // settings.dat cannot be replaced
    open();
    frame->cb6->SetValue(true);
    wxTEST_DIALOG(click("Save."), wxExpectModal<wxMessageDialog>(wxOK).Describe("the save error"));
    EXPECT_TRUE(g.portable == 0);  // still the mode whose file holds the settings
    EXPECT_FALSE(frame->panel->IsShown());
    EXPECT_NE(nullptr, frame->cb6);
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() != frame->menu; }));

    // And closing still closes.
    g.portable = 1;
    frame->closeme();
    EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
}

class ErrorCaption : public wxExpectModalBase<wxMessageDialog, ErrorCaption> {
protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ("Error.", dlg->GetCaption());
        EXPECT_TRUE(dlg->GetMessage().StartsWith("The settings could not be saved")) << dlg->GetMessage();
        return wxID_OK;
    }
};

TEST_F(SettingsScreen, TheSaveErrorSaysWhatHappened) {
    fs::create_directory(utf8::to_path(settingsfile::portable_path));
    open();
    // The tick sends Save to the blocked portable path. Unticked, it would write the installed
    // file, and the expected box would never come.
    frame->cb6->SetValue(true);
    wxTEST_DIALOG(click("Save."), ErrorCaption());
}

TEST(SettingsRoundTrip, ClearTokensInSettingsDatAreWrittenBackProtectedOnExit) {
    const std::string installed = settingsfile::installed_path(appstate::home_folder());
    fs::remove(utf8::to_path(installed));
    {
        // The inner scope closes the stream, so the whole file is on disk before main() reads it.
        std::ofstream out(settingsfile::portable_path, std::ios::binary);
        out << settingsfile::encode({1, "clear-token-0123456789", "clear-secret-9876543210"});
    }
    run_until_exit();
    EXPECT_EQ(appstate::Value("clear-token-0123456789"), g.userkey);
    const std::string first = read_all(settingsfile::portable_path);
    EXPECT_EQ(std::string::npos, first.find("clear-token-0123456789"));
    EXPECT_EQ(std::string::npos, first.find("clear-secret-9876543210"));
    EXPECT_FALSE(fs::exists(utf8::to_path(installed)));

    // With memory cleared, the values found after the second run can only have come from the
    // protected file.
    g.userkey = 0;
    g.usertoken = 0;
    g.portable = 0;
    run_until_exit();
    EXPECT_EQ(appstate::Value("clear-token-0123456789"), g.userkey);
    EXPECT_EQ(appstate::Value("clear-secret-9876543210"), g.usertoken);
    EXPECT_TRUE(g.portable == 1);
    fs::remove(utf8::to_path(settingsfile::portable_path));
    g.userkey = 0;
    g.usertoken = 0;
    g.portable = 0;
}

// What the start could not restore is told once, over the main window; the
// next start, with nothing wrong, tells nothing.
TEST(StartUpWarnings, AnUnreadableSettingsFileOrADamagedKeyIsToldOnce) {
    KeyFileOnly key_file_only;
    const std::string installed = settingsfile::installed_path(appstate::home_folder());
    const std::string key_file = settingsfile::token_protection().key_file;
    // The warning names an absolute, normalised path, so the expected text is built the same way;
    // "/a/./b" becomes "/a/b".
    const std::string installed_abs = fs::absolute(utf8::to_path(installed)).lexically_normal().string();
    fs::remove(utf8::to_path(settingsfile::portable_path));
    fs::create_directories(utf8::to_path(installed).parent_path());
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string text;
    };
    // The first case cuts the encoded settings to their first 9 bytes. The second saves tokens
    // with a sound key and only then overwrites the key file with 7 bytes, so there is a stored
    // authorisation to lose.
    const Case cases[] = {
        {"unreadable settings file",
         [&] { std::ofstream(installed, std::ios::binary) << settingsfile::encode({0, 0, 0}).substr(0, 9); },
         "Your settings could not be read from " + installed_abs +
             ", so the default settings are used, and Twitter may need to be authorised again. "
             "The old file was kept as " + installed_abs + ".unreadable."},
#ifndef _WIN32  // DPAPI keeps no key file
        {"damaged key file",
         [&] {
             g.userkey = "token-1234567890";
             g.usertoken = "secret-abcdefghij";
             settingsfile::save();
             std::ofstream(key_file, std::ios::binary | std::ios::trunc) << "1234567";
         },
         "The stored Twitter authorisation could not be opened, because its key file " + key_file +
             " is damaged. Please authorise Twitter again in Program Settings. The damaged file was kept as " +
             key_file + ".unreadable."},
#endif
    };
    for (const auto& c : cases) {
        c.damage();
        // Cleared after the damage, because the second case puts tokens in g; left there, they
        // would hide whether the start restored any.
        g.userkey = g.usertoken = 0;
        wxTEST_DIALOG(run_until_exit(), WarningOverTheWindow(wxString::FromUTF8(c.text)));
        // Any dialog now is unexpected and fails the test.
        run_until_exit();
        EXPECT_EQ(0, g.userkey) << c.what;
        // Removing a missing file is no error, so both names can be cleared after either case.
        fs::remove(utf8::to_path(installed + ".unreadable"));
        fs::remove(utf8::to_path(key_file + ".unreadable"));
    }
    fs::remove(utf8::to_path(installed));
}

#ifndef _WIN32
// A key file damaged after start-up (no stored tokens to tell of) does not stop
// Save: a new authorisation is saved and is there after a restart.
TEST_F(SettingsScreen, SaveWorksOverADamagedKeyFile) {
    KeyFileOnly key_file_only;
    const std::string key_file = settingsfile::token_protection().key_file;
    // Covers a key file with the wrong content and one that exists but is empty.
    for (const std::string& damaged : {std::string("1234567"), std::string()}) {
        fs::create_directories(utf8::to_path(key_file).parent_path());
        std::ofstream(key_file, std::ios::binary | std::ios::trunc) << damaged;
        g.userkey = "new-token";
        g.usertoken = "new-secret";
        open();
        click("Save.");  // an error box here would be unexpected and fail the test
        EXPECT_TRUE(back_on_menu());
        // Clearing the tokens and calling load() stands for the restart.
        g.userkey = g.usertoken = 0;
        settingsfile::load();
        EXPECT_EQ(appstate::Value("new-token"), g.userkey);
        EXPECT_EQ(appstate::Value("new-secret"), g.usertoken);
        // No warning means that the new tokens opened with the key now in place, while the damaged
        // bytes were set aside.
        EXPECT_TRUE(settingsfile::take_warnings().empty());
        EXPECT_EQ(damaged, read_all(key_file + ".unreadable"));
        fs::remove(utf8::to_path(key_file + ".unreadable"));
        fs::remove(utf8::to_path(key_file));
    }
}
#endif
