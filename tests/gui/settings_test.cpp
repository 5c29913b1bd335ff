#include "atk_util.h"
#include "frame_test.h"

#include <appstate.h>
#include <mywin.h>
#include <settingsfile.h>
#include <tesscore.h>
#include <ui/reportlist.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsScreen : public FrameTest {
protected:
    void SetUp() override {
        installed = settingsfile::installed_path(appstate::home_folder());
        fs::remove_all(installed);
        fs::remove_all(settingsfile::portable_path);
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        fs::remove_all(installed);
        fs::remove_all(settingsfile::portable_path);
    }
    void open() {
        frame->settings();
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
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        g.portable = c.portable;
        open();
        EXPECT_EQ(c.ticked, frame->cb6->GetValue());
        EXPECT_FALSE(frame->panel->IsShown());
        EXPECT_EQ("Run in portable mode.", frame->cb6->GetName());
        std::vector<wxString> labels;
        for (wxWindow* w : frame->panel2->GetChildren()) labels.push_back(w->GetLabel());
        EXPECT_EQ((std::vector<wxString>{"Run in portable mode.", "Authorise to twitter.", "Save.", "Cancel."}),
                  labels);
        click("Cancel.");
        EXPECT_TRUE(back_on_menu());
    }
}

TEST_F(SettingsScreen, SaveWritesTheFileOfTheNewModeOnly) {
    fs::create_directories(fs::path(installed).parent_path());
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
    ASSERT_TRUE(back_on_menu());
    EXPECT_TRUE(g.portable == 0);
    EXPECT_EQ(settingsfile::encode({0, 0, 0}), read_all(installed));
    EXPECT_EQ(settingsfile::encode({1, 0, 0}), read_all(settingsfile::portable_path));
}

TEST_F(SettingsScreen, CancelAndAltBWriteNothingAndKeepTheMode) {
    open();
    frame->cb6->SetValue(true);
    click("Cancel.");
    EXPECT_TRUE(back_on_menu());
    open();
    frame->cb6->SetValue(true);
    wxUIActionSimulator sim;
    sim.Char('b', wxMOD_ALT);
    ASSERT_TRUE(back_on_menu());
    EXPECT_TRUE(g.portable == 0);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_FALSE(fs::exists(settingsfile::portable_path));

    // Once the screen is gone, Alt+S saves nothing.
    sim.Char('s', wxMOD_ALT);
    Settle(300);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_TRUE(frame->panel->IsShown());
}

TEST_F(SettingsScreen, AFailedSaveSaysSoAndStaysOnTheScreen) {
    fs::create_directory(settingsfile::portable_path);  // settings.dat cannot be replaced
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
    fs::create_directory(settingsfile::portable_path);
    open();
    frame->cb6->SetValue(true);
    wxTEST_DIALOG(click("Save."), ErrorCaption());
}

TEST(SettingsRoundTrip, ClearTokensInSettingsDatAreWrittenBackProtectedOnExit) {
    const std::string installed = settingsfile::installed_path(appstate::home_folder());
    fs::remove(installed);
    {
        std::ofstream out(settingsfile::portable_path, std::ios::binary);
        out << settingsfile::encode({1, "clear-token-0123456789", "clear-secret-9876543210"});
    }
    auto run_and_exit = [] {
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            wxListEvent exit(wxEVT_LIST_ITEM_ACTIVATED, wxID_ANY);
            wxListItem item;
            item.SetText("Exit.");
            exit.SetItem(item);
            static_cast<Mywin*>(g.frame)->menuitems(exit);
        });
        closer.StartOnce(300);
        tesscore::main();
    };
    run_and_exit();
    EXPECT_EQ(appstate::Value("clear-token-0123456789"), g.userkey);
    const std::string first = read_all(settingsfile::portable_path);
    EXPECT_EQ(std::string::npos, first.find("clear-token-0123456789"));
    EXPECT_EQ(std::string::npos, first.find("clear-secret-9876543210"));
    EXPECT_FALSE(fs::exists(installed));

    g.userkey = 0;
    g.usertoken = 0;
    g.portable = 0;
    run_and_exit();
    EXPECT_EQ(appstate::Value("clear-token-0123456789"), g.userkey);
    EXPECT_EQ(appstate::Value("clear-secret-9876543210"), g.usertoken);
    EXPECT_TRUE(g.portable == 1);
    fs::remove(settingsfile::portable_path);
    g.userkey = 0;
    g.usertoken = 0;
    g.portable = 0;
}
