// A keyboard user with a screen reader walks the real program: every entry
// from a fresh start, what is announced on arrival at each screen, the rows
// of every result, message boxes, Back, the settings screen, Copy and Exit.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

const char* const entries[] = {
    "What is my IP?", "Speed Test.", "Ping a Server.", "Query Geo Location about an IP address or Domain.",
    "Perform a whois lookup.", "Program Settings.", "Exit.",
};
const Focus on_menu{"table", "Main Menu.", "Main Menu."};

std::string case_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : n)
        if (c == '/') c = '_';
    return n;
}

Acc showing_table(Session& s, const std::string& name) {
    return s.find([&](const Acc& a) { return role(a) == "table" && e2e::name(a) == name && has(a, ATSPI_STATE_SHOWING); });
}

// The menu has the focus with `entry` as its current row.
bool on_menu_at(Session& s, const std::string& entry) {
    if (!s.wait_focus(on_menu)) return false;
    return s.wait_until([&] { return Session::current_cell(showing_table(s, "Main Menu.")) == entry; },
                        "the menu's current row " + entry);
}

// From the menu's first row, moves to the entry as a user would and presses Enter.
void choose(Session& s, int index) {
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    for (int i = 0; i < index; ++i) s.key("Down");
    ASSERT_TRUE(on_menu_at(s, entries[index]));
    s.key("Return");
}

// Answers the tool's prompt by typing into its field.
void answer_prompt(Session& s, const std::string& prompt, const std::string& typed) {
    ASSERT_TRUE(s.wait_until([&] { return s.focus().role == "text" && s.window("frame", prompt); },
                             "the prompt \"" + prompt + "\" with its field focused"));
    s.type(typed);
    s.key("Return");
}

// A message box of the program: announced by its caption, with the message inside.
Acc message_box(Session& s, const std::string& caption, const std::string& text) {
    Acc box;
    s.wait_until(
        [&] {
            box = s.window("alert", caption);
            return box && s.find([&](const Acc& a) { return role(a) == "label" && name(a) == text; });
        },
        "a message box captioned \"" + caption + "\" saying \"" + text + "\"");
    return box;
}

// Arrives at the results screen of the entry; returns its rows.
std::vector<std::string> results(Session& s, const std::string& entry) {
    if (!s.wait_focus({"table", "Information.", entry + " Results."})) return {};
    return Session::cells(showing_table(s, "Information."));
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

void back_to_menu(Session& s, const std::string& entry) {
    s.key("alt+b");
    EXPECT_TRUE(on_menu_at(s, entry)) << "Back from " << entry;
}

}  // namespace

// The first thing a new user does: Enter on the entry that is already selected.
TEST(Walk, EnterFirstOpensWhatIsMyIp) {
    Session s(case_name());
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    ASSERT_EQ(std::vector<std::string>(std::begin(entries), std::end(entries)),
              Session::cells(showing_table(s, "Main Menu.")));
    s.key("Return");
    const auto rows = results(s, entries[0]);
    ASSERT_EQ(4u, rows.size());
    EXPECT_TRUE(starts(rows[0], "Computer Name: ")) << rows[0];
    EXPECT_TRUE(starts(rows[1], "Local IP Address: ")) << rows[1];
    EXPECT_EQ("Public IP V4 Address: 203.0.113.7", rows[2]);
    EXPECT_EQ("Public IP V6 Address: 2001:db8::7", rows[3]);
    back_to_menu(s, entries[0]);
}

// The wait screen: the gauge is its only stop, labelled by the screen's label.
TEST(Walk, SpeedTestWaitsOnALabelledGaugeThenListsItsResults) {
    Session s(case_name());
    choose(s, 1);
    const Focus gauge{"progress bar", "Getting your data.", entries[1]};
    ASSERT_TRUE(s.wait_focus(gauge));
    Acc bar = s.focused();
    const auto labels = related(bar, ATSPI_RELATION_LABELLED_BY);
    ASSERT_EQ(1u, labels.size());
    EXPECT_EQ("Please Wait.", name(labels[0]));
    // Nothing else on the screen can take the focus, so Tab has nowhere to go.
    Acc other = s.find([&](const Acc& a) {
        return has(a, ATSPI_STATE_SHOWING) && has(a, ATSPI_STATE_FOCUSABLE) && role(a) != "progress bar";
    });
    EXPECT_FALSE(other) << "focusable on the wait screen: [" << role(other) << "] '" << name(other) << "'";
    s.key("Tab");
    s.key("shift+Tab");
    s.key("shift+Tab");
    EXPECT_TRUE(s.wait_until([&] { return s.focus() == gauge || s.focus().name == "Information."; },
                             "the focus on the gauge or the results"));

    const auto rows = results(s, entries[1]);
    EXPECT_NE(rows.end(), std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return starts(r, "Download "); }));
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Server Name: Wien"));
    back_to_menu(s, entries[1]);
}

TEST(Walk, PingListsFourAttemptsAndItsSummaryBoxCopiesTheSelection) {
    Session s(case_name());
    choose(s, 2);
    answer_prompt(s, "Please enter the IP address, or the domain name, of the server you wish to ping.",
                  "127.0.0.1:" + std::to_string(s.ping_port()));
    ASSERT_TRUE(s.wait_focus({"progress bar", "Getting your data.", entries[2]}));
    const auto rows = results(s, entries[2]);
    ASSERT_EQ(4u, rows.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(starts(rows[i], "Attempt " + std::to_string(i + 1) + ": ") && rows[i].ends_with(" MS")) << rows[i];

    // Copy. then the summary box; select all of it and copy as in any text box.
    s.keys({"Tab", "Tab"});
    ASSERT_TRUE(s.wait_until([&] { return s.focus().role == "text" && s.focus().name == "Summary."; },
                             "the focus in the summary box"));
    s.key("ctrl+a");
    s.key("ctrl+c");
    std::string pasted;
    EXPECT_TRUE(s.wait_until(
        [&] {
            pasted = s.clipboard().value_or("");
            return starts(pasted, "Ping summary of 127.0.0.1:");
        },
        "the summary's text on the clipboard"))
        << pasted;
    EXPECT_TRUE(pasted.find("\nMinimum: ") != std::string::npos) << pasted;
    EXPECT_FALSE(s.window("alert", "Success!")) << "Ctrl+C in the summary box copied the list row instead";
    s.key("alt+b");
    EXPECT_TRUE(on_menu_at(s, entries[2]));
}

TEST(Walk, GeoLocationListsTheServiceFields) {
    Session s(case_name());
    choose(s, 3);
    answer_prompt(s, "Please enter an IP address or domain name to query. Leave blank to use your own.",
                  "example.org");
    const auto rows = results(s, entries[3]);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "City: Wien"));
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Ip: example.org"));
    back_to_menu(s, entries[3]);
}

TEST(Walk, WhoisListsTheRecord) {
    Session s(case_name());
    choose(s, 4);
    // A TLD the program has no registry of its own for: IANA's fake is asked first.
    answer_prompt(s, "Please enter an IP address or domain name to query.", "example.live");
    const auto rows = results(s, entries[4]);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.end(), std::find_if(rows.begin(), rows.end(), [](const std::string& r) {
                  return r.find("Fake Registrar Ltd.") != std::string::npos;
              }));
    back_to_menu(s, entries[4]);
}

// Space ticks the box, Alt+S saves (the portable file appears in the working
// folder), and the box comes back ticked; Alt+B leaves without saving.
TEST(Walk, SettingsByKeyboard) {
    Session s(case_name());
    choose(s, 5);
    const Focus box{"check box", "Run in portable mode.", entries[5]};
    ASSERT_TRUE(s.wait_focus(box));
    EXPECT_FALSE(has(s.focused(), ATSPI_STATE_CHECKED));
    s.key("space");
    ASSERT_TRUE(s.wait_until([&] { return has(s.focused(), ATSPI_STATE_CHECKED); }, "the box ticked"));
    s.key("Tab");
    EXPECT_TRUE(s.wait_focus({"push button", "Authorise to twitter.", entries[5]}));
    s.key("alt+s");
    ASSERT_TRUE(on_menu_at(s, entries[5]));
    EXPECT_TRUE(std::filesystem::exists(s.home() + "/settings.dat"));

    s.key("Return");
    ASSERT_TRUE(s.wait_focus(box));
    EXPECT_TRUE(has(s.focused(), ATSPI_STATE_CHECKED));
    s.key("alt+b");
    EXPECT_TRUE(on_menu_at(s, entries[5]));
}

TEST(Walk, ExitEndsTheProgramWithStatusZero) {
    Session s(case_name());
    choose(s, 6);
    const auto status = s.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(0, *status);
}

TEST(Walk, MessageBoxesAreAnnouncedByTheirCaptions) {
    Session s(case_name());
    choose(s, 2);
    answer_prompt(s, "Please enter the IP address, or the domain name, of the server you wish to ping.", "");
    ASSERT_TRUE(message_box(s, "Error.", "Invalid Ip or domain name!"));
    s.key("Return");
    ASSERT_TRUE(on_menu_at(s, entries[2]));
}

// Copy puts the current row on the clipboard, where another program can read it.
TEST(Walk, CopyPutsTheCurrentRowOnTheClipboard) {
    Session s(case_name());
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    s.key("Return");
    ASSERT_EQ(4u, results(s, entries[0]).size());
    s.key("Down");
    s.key("Down");
    ASSERT_TRUE(s.wait_until(
        [&] { return Session::current_cell(showing_table(s, "Information.")) == "Public IP V4 Address: 203.0.113.7"; },
        "the third row current"));
    s.key("ctrl+c");
    ASSERT_TRUE(message_box(s, "Success!", "Item copied to the clipboard."));
    EXPECT_EQ("Public IP V4 Address: 203.0.113.7", s.clipboard().value_or("<nothing>"));
    s.key("Return");
    EXPECT_TRUE(s.wait_focus({"table", "Information.", std::string(entries[0]) + " Results."}));
    // The Copy. button does the same for the row that is current.
    s.key("Up");
    s.key("Tab");
    ASSERT_TRUE(s.wait_focus({"push button", "Copy.", std::string(entries[0]) + " Results."}));
    s.key("space");
    ASSERT_TRUE(message_box(s, "Success!", "Item copied to the clipboard."));
    EXPECT_EQ("Local IP Address: ", s.clipboard().value_or("<nothing>").substr(0, 18));
    s.key("Return");
}

// wx empties the clipboard as the program ends; handed to the desktop's
// clipboard manager when the window closes, the copied line stays pasteable.
TEST(Walk, ALineCopiedBeforeExitCanBePastedAfter) {
    Session s(case_name());
    s.run_clipboard_manager();
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    s.key("Return");
    ASSERT_EQ(4u, results(s, entries[0]).size());
    s.key("ctrl+c");
    ASSERT_TRUE(message_box(s, "Success!", "Item copied to the clipboard."));
    s.key("Return");
    ASSERT_TRUE(s.wait_focus({"table", "Information.", std::string(entries[0]) + " Results."}));
    s.key("alt+b");
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    s.key("End");
    ASSERT_TRUE(on_menu_at(s, entries[6]));
    s.key("Return");
    const auto status = s.wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(0, *status);
    const std::string pasted = s.clipboard().value_or("<nothing>");
    EXPECT_TRUE(starts(pasted, "Computer Name: ")) << pasted;
}

// An accepted update while the installer trickles in: the download screen's
// gauge is its one stop, labelled for the screen reader, the window answers
// throughout, and closing it ends the program at once.
TEST(Walk, TheUpdateDownloadAnswersAndClosesWhileTheInstallerTrickles) {
    Session s(case_name(), {"--publish", "1.3/Faster tests", "--trickle"});
    ASSERT_TRUE(s.wait_until([&] { return bool(s.window("alert", "Update Available.")); }, "the update question"));
    s.key("alt+y");
    const Focus gauge{"progress bar", "Download Progress", "Downloading Update."};
    ASSERT_TRUE(s.wait_focus(gauge));
    const auto labels = related(s.focused(), ATSPI_RELATION_LABELLED_BY);
    ASSERT_EQ(1u, labels.size());
    EXPECT_EQ("Downloading Update.", name(labels[0]));
    // Nothing else on the screen can take the focus, so Tab has nowhere to go.
    for (const char* k : {"Tab", "shift+Tab", "Tab"}) {
        s.key(k);
        EXPECT_TRUE(s.wait_focus(gauge, std::chrono::seconds(1))) << k;
    }
    // The screen reader's questions are answered while bytes trickle in.
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(s.wait_until([&] { return s.focus() == gauge; }, "an answer within 1 s", std::chrono::seconds(1)))
            << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    s.key("alt+F4");
    const auto status = s.wait_exit(std::chrono::seconds(2));
    ASSERT_TRUE(status.has_value()) << "still running 2 s after Alt+F4";
    EXPECT_EQ(0, *status);
    // Nothing of the partial download is left under the installer's name.
    EXPECT_FALSE(std::filesystem::exists(s.home() + "/Downloads/Tessivo v1.3 setup.deb"));
}
