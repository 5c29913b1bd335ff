// A keyboard user with a screen reader walks the real program: every entry
// from a fresh start, what is announced on arrival at each screen, the rows
// of every result, message boxes, Back, the settings screen, Copy and Exit.
#include "harness.h"

#include <i18n.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace e2e;

namespace {

const char* const entries[] = {
    "What is my IP?", "Speed Test.", "Ping a Server.", "Query Geo Location about an IP address or Domain.",
    "Perform a whois lookup.", "Program Settings.", "Exit.",
};
const Focus on_menu{"table", "Main Menu.", "Main Menu."};
const char* const frame_title = "Tessivo Version 1.2. By Corvalen. frame.";

// Orca ends an utterance that has no closing punctuation with a full stop.
std::string spoken(const std::string& row) {
    if (!row.empty() && std::string(".?!:").find(row.back()) != std::string::npos) return row;
    return row + ".";
}

// What Orca says on arriving at a list of rows on a named screen.
std::vector<std::string> arriving(const std::string& screen, const std::string& list, size_t rows,
                                  const std::string& current) {
    return {screen + " panel.", list, "table with " + std::to_string(rows) + " rows 1 column", spoken(current)};
}

std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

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

// The menu is back with the entry current, and Orca has said so since `mark`.
void back_on_menu(Session& s, size_t mark, const std::string& entry) {
    EXPECT_TRUE(on_menu_at(s, entry));
    EXPECT_TRUE(s.wait_heard(mark, arriving("Main Menu.", "Main Menu.", 7, entry)));
}

// The program has started on its menu and Orca has announced it. A listener
// waits for that before pressing keys; keys pressed earlier make Orca drop the
// announcement it was about to make.
bool started(Session& s) {
    return on_menu_at(s, entries[0]) &&
           s.wait_heard(0, then({frame_title}, arriving("Main Menu.", "Main Menu.", 7, entries[0])));
}

// From the menu's first row, moves to the entry as a user would and presses
// Enter; returns Orca's mark from just before the Enter.
size_t choose(Session& s, int index) {
    EXPECT_TRUE(started(s));
    for (int i = 0; i < index; ++i) s.key("Down");
    EXPECT_TRUE(on_menu_at(s, entries[index]));
    const size_t mark = s.mark();
    s.key("Return");
    return mark;
}

// Answers the tool's prompt by typing into its field, once Orca has read the
// prompt out since `mark`; returns Orca's mark from just before the Enter.
size_t answer_prompt(Session& s, size_t mark, const std::string& prompt, const std::string& typed) {
    EXPECT_TRUE(s.wait_until([&] { return s.focus().role == "text" && s.window("frame", prompt); },
                             "the prompt \"" + prompt + "\" with its field focused"));
    EXPECT_TRUE(s.wait_heard(mark, {prompt + " frame.", prompt + " text."}));
    s.type(typed);
    const size_t typed_mark = s.mark();
    s.key("Return");
    return typed_mark;
}

// A message box of the program: announced by its caption, with the message
// inside, and read out by Orca since `mark`.
Acc message_box(Session& s, size_t mark, const std::string& caption, const std::string& text) {
    Acc box;
    EXPECT_TRUE(s.wait_heard(mark, {"alert " + caption, text, "OK push button."}));
    s.wait_until(
        [&] {
            box = s.window("alert", caption);
            return box && s.find([&](const Acc& a) { return role(a) == "label" && name(a) == text; });
        },
        "a message box captioned \"" + caption + "\" saying \"" + text + "\"");
    return box;
}

// Arrives at the results screen of the entry; returns its rows once Orca has
// announced the screen, the list, its size and the first row since `mark`,
// after `before` (what it says on the way, such as a wait screen).
std::vector<std::string> results(Session& s, size_t mark, const std::string& entry,
                                 const std::vector<std::string>& before = {}) {
    if (!s.wait_focus({"table", "Information.", entry + " Results."})) return {};
    const auto rows = Session::cells(showing_table(s, "Information."));
    if (rows.empty()) return rows;
    if (!s.wait_heard(mark, then(before, arriving(entry + " Results.", "Information.", rows.size(), rows[0]))))
        return {};
    return rows;
}

// What Orca says while a tool waits on the shared wait screen.
std::vector<std::string> waiting(const std::string& entry) {
    return {entry + " panel.", "Please Wait. Getting your data. * percent."};
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

void back_to_menu(Session& s, const std::string& entry) {
    const size_t mark = s.mark();
    s.key("alt+b");
    back_on_menu(s, mark, entry);
}

}  // namespace

// The first thing a new user does: Enter on the entry that is already selected.
TEST(Walk, EnterFirstOpensWhatIsMyIp) {
    Session s(case_name());
    ASSERT_TRUE(started(s));
    ASSERT_EQ(std::vector<std::string>(std::begin(entries), std::end(entries)),
              Session::cells(showing_table(s, "Main Menu.")));
    const size_t mark = s.mark();
    s.key("Return");
    // The report has a wait screen of its own: its label and gauge, then the results in full.
    const auto rows = results(s, mark, entries[0],
                              {"What is my IP? panel.", "Getting Information... Looking up Information. * percent."});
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
    const size_t mark = choose(s, 1);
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

    const auto rows = results(s, mark, entries[1], waiting(entries[1]));
    EXPECT_NE(rows.end(), std::find_if(rows.begin(), rows.end(), [](const std::string& r) { return starts(r, "Download "); }));
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Server Name: Wien"));
    back_to_menu(s, entries[1]);
}

TEST(Walk, PingListsFourAttemptsAndItsSummaryBoxCopiesTheSelection) {
    Session s(case_name());
    const size_t asked = choose(s, 2);
    const size_t mark = answer_prompt(s, asked,
                                      "Please enter the IP address, or the domain name, of the server you wish to ping.",
                                      "127.0.0.1:" + std::to_string(s.ping_port()));
    ASSERT_TRUE(s.wait_focus({"progress bar", "Getting your data.", entries[2]}));
    const auto rows = results(s, mark, entries[2], waiting(entries[2]));
    ASSERT_EQ(4u, rows.size());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(starts(rows[i], "Attempt " + std::to_string(i + 1) + ": ") && rows[i].ends_with(" MS")) << rows[i];

    // Copy. then the summary box; select all of it and copy as in any text box.
    // One key at a time, as a listener goes: Orca drops the announcement of a
    // focus that has already moved on by the time it gets to it.
    size_t tabbed = s.mark();
    s.key("Tab");
    EXPECT_TRUE(s.wait_heard(tabbed, {"Copy. push button."}));
    tabbed = s.mark();
    s.key("Tab");
    ASSERT_TRUE(s.wait_until([&] { return s.focus().role == "text" && s.focus().name == "Summary."; },
                             "the focus in the summary box"));
    EXPECT_TRUE(s.wait_heard(tabbed, {"Summary: text."}));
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
    back_to_menu(s, entries[2]);
}

TEST(Walk, GeoLocationListsTheServiceFields) {
    Session s(case_name());
    const size_t asked = choose(s, 3);
    const size_t mark = answer_prompt(
        s, asked, "Please enter an IP address or domain name to query. Leave blank to use your own.", "example.org");
    const auto rows = results(s, mark, entries[3]);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "City: Wien"));
    EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Ip: example.org"));
    back_to_menu(s, entries[3]);
}

// What a sighted helper sees while Orca speaks: under a real window manager the
// prompt and the error box have their text drawn, not an empty body.
TEST(Walk, ThePromptAndTheErrorBoxAreDrawn) {
    Session s(case_name());
    const std::string prompt = "Please enter an IP address or domain name to query. Leave blank to use your own.";
    const auto drawn = [&](const Acc& window, const std::string& shot) {
        // Within the window's body: its extents take in the title bar too.
        const auto body = children(window);
        ASSERT_FALSE(body.empty()) << s.dump();
        size_t colours = 0;
        const bool ok = s.wait_until([&] { return (colours = s.colours_in(body.front())) >= 8; },
                                     "the window \"" + name(window) + "\" drawn", std::chrono::seconds(10));
        s.screenshot(s.artifacts() + "/" + shot);
        EXPECT_TRUE(ok) << colours << " colours in \"" << name(window) << "\" (" << shot << ")";
    };
    const size_t asked = choose(s, 3);
    ASSERT_TRUE(s.wait_until([&] { return s.window("frame", prompt) != nullptr; }, "the geo prompt"));
    drawn(s.window("frame", prompt), "prompt.png");
    const size_t mark = answer_prompt(s, asked, prompt, "nowhere.invalid");
    const Acc box = message_box(s, mark, "Error.",
                                "An error occurred while getting the info about the entered ip or domain. Please "
                                "check your typing, and try again later.");
    ASSERT_TRUE(box);
    drawn(box, "error.png");
    const size_t closed = s.mark();
    s.key("Return");
    back_on_menu(s, closed, entries[3]);
}

TEST(Walk, WhoisListsTheRecord) {
    Session s(case_name());
    const size_t asked = choose(s, 4);
    // A TLD the program has no registry of its own for: IANA's fake is asked first.
    const size_t mark =
        answer_prompt(s, asked, "Please enter an IP address or domain name to query.", "example.live");
    const auto rows = results(s, mark, entries[4]);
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
    size_t mark = choose(s, 5);
    const Focus box{"check box", "Run in portable mode.", entries[5]};
    ASSERT_TRUE(s.wait_focus(box));
    EXPECT_TRUE(s.wait_heard(mark, {"Program Settings. panel.", "Run in portable mode. check box not checked."}));
    EXPECT_FALSE(has(s.focused(), ATSPI_STATE_CHECKED));
    s.key("space");
    ASSERT_TRUE(s.wait_until([&] { return has(s.focused(), ATSPI_STATE_CHECKED); }, "the box ticked"));
    mark = s.mark();
    s.key("Tab");
    EXPECT_TRUE(s.wait_focus({"push button", "Authorise to twitter.", entries[5]}));
    EXPECT_TRUE(s.wait_heard(mark, {"Authorise to twitter. push button."}));
    mark = s.mark();
    s.key("alt+s");
    back_on_menu(s, mark, entries[5]);
    EXPECT_TRUE(std::filesystem::exists(s.home() + "/settings.dat"));

    mark = s.mark();
    s.key("Return");
    ASSERT_TRUE(s.wait_focus(box));
    EXPECT_TRUE(s.wait_heard(mark, {"Program Settings. panel.", "Run in portable mode. check box checked."}));
    EXPECT_TRUE(has(s.focused(), ATSPI_STATE_CHECKED));
    back_to_menu(s, entries[5]);
}

// The PIN authorisation from the settings screen: the browser cannot be
// opened here, so the address comes in a box; then the PIN prompt, the
// greeting, and the settings screen again.
TEST(Walk, TwitterAuthorisationSpeaksEachStep) {
    Session s(case_name());
    choose(s, 5);
    ASSERT_TRUE(s.wait_focus({"check box", "Run in portable mode.", entries[5]}));
    s.key("Tab");
    ASSERT_TRUE(s.wait_focus({"push button", "Authorise to twitter.", entries[5]}));
    size_t mark = s.mark();
    s.key("Return");
    const std::string prompt = "Please enter the PIN from the twitter page we just opened in your browser.";
    ASSERT_TRUE(s.wait_until([&] { return s.window("alert", "Warning.") || s.window("frame", prompt) != nullptr; },
                             "the browser's box or the PIN prompt"));
    if (s.window("alert", "Warning.")) {
        EXPECT_TRUE(s.wait_heard(mark, {"alert Warning.", "Your browser could not be opened. Please visit *"}));
        mark = s.mark();
        s.key("Return");
    }
    mark = answer_prompt(s, mark, prompt, "4868795");
    ASSERT_TRUE(message_box(s, mark, "Success!", "Hi, xapi. You have successfully authorised yourself to twitter!"));
    mark = s.mark();
    s.key("Return");
    EXPECT_TRUE(s.wait_focus({"push button", "Authorise to twitter.", entries[5]}));
    EXPECT_TRUE(s.wait_heard(mark, {"Program Settings. panel.", "Authorise to twitter. push button."}));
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
    const size_t asked = choose(s, 2);
    const size_t mark = answer_prompt(
        s, asked, "Please enter the IP address, or the domain name, of the server you wish to ping.", "");
    ASSERT_TRUE(message_box(s, mark, "Error.", "Invalid Ip or domain name!"));
    const size_t closed = s.mark();
    s.key("Return");
    back_on_menu(s, closed, entries[2]);
}

// The update question comes before the main menu: the program is already
// "Tessivo" to the screen reader, and the question is read out in full.
TEST(Walk, TheUpdateQuestionIsAnnouncedAndNoLeavesForTheMenu) {
    Session s(case_name(), {"--publish", "1.3/Faster tests"});
    const std::string question =
        "An update is available. You are running version 1.2, but version 1.3 is available. Faster tests. Would you "
        "like to download it now?";
    ASSERT_TRUE(s.wait_until([&] { return s.window("alert", "Update Available.") != nullptr; }, "the update question"));
    EXPECT_EQ("Tessivo", name(s.app()));
    EXPECT_TRUE(s.wait_heard(0, {"alert Update Available.", question, "Yes push button."}));
    const size_t mark = s.mark();
    s.key("Escape");
    EXPECT_TRUE(s.wait_heard(mark, then({frame_title}, arriving("Main Menu.", "Main Menu.", 7, entries[0]))));
    EXPECT_EQ("Tessivo", name(s.app()));
}

// Copy puts the current row on the clipboard, where another program can read it.
TEST(Walk, CopyPutsTheCurrentRowOnTheClipboard) {
    Session s(case_name());
    ASSERT_TRUE(started(s));
    size_t mark = s.mark();
    s.key("Return");
    ASSERT_EQ(4u, results(s, mark, entries[0]).size());
    s.key("Down");
    s.key("Down");
    ASSERT_TRUE(s.wait_until(
        [&] { return Session::current_cell(showing_table(s, "Information.")) == "Public IP V4 Address: 203.0.113.7"; },
        "the third row current"));
    mark = s.mark();
    s.key("ctrl+c");
    ASSERT_TRUE(message_box(s, mark, "Success!", "Item copied to the clipboard."));
    EXPECT_EQ("Public IP V4 Address: 203.0.113.7", s.clipboard().value_or("<nothing>"));
    mark = s.mark();
    s.key("Return");
    EXPECT_TRUE(s.wait_focus({"table", "Information.", std::string(entries[0]) + " Results."}));
    EXPECT_TRUE(s.wait_heard(mark, arriving(std::string(entries[0]) + " Results.", "Information.", 4,
                                            "Public IP V4 Address: 203.0.113.7")));
    // The Copy. button does the same for the row that is current.
    s.key("Up");
    mark = s.mark();
    s.key("Tab");
    ASSERT_TRUE(s.wait_focus({"push button", "Copy.", std::string(entries[0]) + " Results."}));
    EXPECT_TRUE(s.wait_heard(mark, {"Copy. push button."}));
    mark = s.mark();
    s.key("space");
    ASSERT_TRUE(message_box(s, mark, "Success!", "Item copied to the clipboard."));
    EXPECT_EQ("Local IP Address: ", s.clipboard().value_or("<nothing>").substr(0, 18));
    s.key("Return");
}

// A screen reader that crashes and comes back changes nothing for the
// program: without one it goes on, and a new one hears the next screen whole.
TEST(Walk, AScreenReaderThatGoesAndComesBackChangesNothing) {
    Session s(case_name());
    ASSERT_TRUE(started(s));
    s.kill_screen_reader();
    s.key("Return");
    ASSERT_TRUE(s.wait_focus({"table", "Information.", std::string(entries[0]) + " Results."}));
    s.key("alt+b");
    ASSERT_TRUE(on_menu_at(s, entries[0]));
    s.restart_screen_reader();
    const size_t mark = s.mark();
    s.key("Down");
    s.key("Return");
    const auto rows = results(s, mark, entries[1], waiting(entries[1]));
    EXPECT_FALSE(rows.empty());
    back_to_menu(s, entries[1]);
}

// wx empties the clipboard as the program ends; handed to the desktop's
// clipboard manager when the window closes, the copied line stays pasteable.
TEST(Walk, ALineCopiedBeforeExitCanBePastedAfter) {
    Session s(case_name());
    s.run_clipboard_manager();
    ASSERT_TRUE(started(s));
    size_t mark = s.mark();
    s.key("Return");
    ASSERT_EQ(4u, results(s, mark, entries[0]).size());
    mark = s.mark();
    s.key("ctrl+c");
    ASSERT_TRUE(message_box(s, mark, "Success!", "Item copied to the clipboard."));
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

// Against services that take the connection and never answer, geo, WHOIS and
// the X authorisation wait on the wait screen: the screen reader is answered
// throughout, and Alt+F4 ends the program at once with the settings saved.
// (One session a case: each runs in a process of its own.)
void close_during_a_silent_wait(int entry, const std::function<void(Session&, size_t)>& start) {
    Session s(case_name(), {"--silent"});
    const size_t mark = choose(s, entry);
    start(s, mark);
    const Focus gauge{"progress bar", "Getting your data.", entries[entry]};
    ASSERT_TRUE(s.wait_focus(gauge));
    EXPECT_TRUE(s.wait_heard(mark, waiting(entries[entry])));
    // A few seconds of questions, each answered from the wait screen (a window
    // whose thread waited on the network would answer none of them).
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(describe(gauge), describe(s.focus()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    s.key("alt+F4");
    const auto status = s.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(0, *status);
    EXPECT_TRUE(std::filesystem::exists(s.home() + "/.config/Tessivo Settings.dat"));
}

TEST(Walk, AltF4DuringASilentGeoLookupEndsTheProgram) {
    close_during_a_silent_wait(3, [](Session& s, size_t mark) {
        answer_prompt(s, mark, "Please enter an IP address or domain name to query. Leave blank to use your own.",
                      "example.org");
    });
}

TEST(Walk, AltF4DuringASilentWhoisLookupEndsTheProgram) {
    close_during_a_silent_wait(4, [](Session& s, size_t mark) {
        answer_prompt(s, mark, "Please enter an IP address or domain name to query.", "example.live");
    });
}

TEST(Walk, AltF4DuringASilentTwitterAuthorisationEndsTheProgram) {
    close_during_a_silent_wait(5, [](Session& s, size_t) {
        ASSERT_TRUE(s.wait_focus({"check box", "Run in portable mode.", entries[5]}));
        s.key("Tab");
        ASSERT_TRUE(s.wait_focus({"push button", "Authorise to twitter.", entries[5]}));
        s.key("space");
    });
}

// An accepted update while the installer trickles in: the download screen's
// gauge is its one stop, labelled for the screen reader, the window answers
// throughout, and closing it ends the program at once.
// A download that completes: its screen gives way to the success box, and then
// to the installer or, where nothing here opens it, to a box that says where it
// was saved and the way back to the menu. Message boxes after the download screen once drew critical
// warnings from the accessibility bridge; the session checks for them at its end.
TEST(Walk, ACompletedDownloadIsAnnouncedBeforeTheInstallerOpens) {
    Session s(case_name(), {"--publish", "1.3/Faster tests"});
    ASSERT_TRUE(s.wait_until([&] { return bool(s.window("alert", "Update Available.")); }, "the update question"));
    EXPECT_TRUE(s.wait_heard(0, {"alert Update Available.", "An update is available. *", "Yes push button."}));
    const size_t mark = s.mark();
    s.key("alt+y");
    ASSERT_TRUE(message_box(
        s, mark, "Success!",
        "The download is now complete. We will now launch the installer for you and exit the program."));
    const size_t closed = s.mark();
    s.key("Return");
    bool error_box = false;
    ASSERT_TRUE(s.wait_until([&] { return !s.running() || (error_box = bool(s.window("alert", "Error."))); },
                             "the program's end or a box saying the installer could not be opened"));
    if (!error_box) return;
    EXPECT_TRUE(s.wait_heard(closed, {"alert Error.", "The installer could not be opened. *", "OK push button."}));
    const size_t back = s.mark();
    s.key("Return");
    // The way back to the menu asks again, as after a transfer that failed.
    ASSERT_TRUE(s.wait_until([&] { return bool(s.window("alert", "Update Available.")); }, "the question again"));
    EXPECT_TRUE(s.wait_heard(back, {"alert Update Available.", "An update is available. *", "Yes push button."}));
    s.key("alt+n");
    EXPECT_TRUE(s.wait_focus(on_menu));
}

TEST(Walk, TheUpdateDownloadAnswersAndClosesWhileTheInstallerTrickles) {
    Session s(case_name(), {"--publish", "1.3/Faster tests", "--trickle"});
    ASSERT_TRUE(s.wait_until([&] { return bool(s.window("alert", "Update Available.")); }, "the update question"));
    // A listener answers once the question has been read out; a key pressed
    // before the box has the keyboard is lost.
    EXPECT_TRUE(s.wait_heard(0, {"alert Update Available.", "An update is available. *", "Yes push button."}));
    const size_t mark = s.mark();
    s.key("alt+y");
    const Focus gauge{"progress bar", "Download Progress", "Downloading Update."};
    ASSERT_TRUE(s.wait_focus(gauge));
    EXPECT_TRUE(s.wait_heard(mark, {"Downloading Update. panel.", "Downloading Update. Download Progress * percent."}));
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

namespace {

// The program's catalogue of a language as the build made it, read as the
// program reads it: a text it leaves untranslated is shown, and said, in English.
class Catalogue {
public:
    explicit Catalogue(const std::string& language) {
        const std::string path = std::string(TESSIVO_E2E_LOCALE) + "/" + language + "/LC_MESSAGES/tessivo.mo";
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (auto read = i18n::read_mo(bytes)) mo_ = std::move(*read);
        else ADD_FAILURE() << "no catalogue at " << path;
    }
    std::string operator()(const std::string& msgid) {
        const char* found = mo_ ? mo_->find(msgid) : nullptr;
        if (found && *found) {
            translated_ = true;
            return found;
        }
        return msgid;
    }
    std::string operator()(const std::string& pattern, const std::vector<std::string_view>& values) {
        return i18n::format((*this)(pattern), values);
    }
    // Whether any text asked for so far has a translation: with none the
    // case would only have heard English.
    bool translated() const { return translated_; }

private:
    std::optional<i18n::Catalogue> mo_;
    bool translated_ = false;
};

}  // namespace

// A German-speaking user, the program and Orca both under LANGUAGE=de: the
// menu, the IP report's wait screen and its results are announced in the
// catalogue's words. Orca's own (role names, "table with 7 rows") are its
// business and match any text here.
TEST(Walk, InGermanTheMenuTheWaitAndTheResultsAreAnnouncedInGerman) {
    Catalogue de("de");
    Session s(case_name(), {}, "de");
    const std::string menu = de("Main Menu.");
    std::vector<std::string> menu_rows;
    for (const char* entry : entries) menu_rows.push_back(de(entry));
    const std::string title = de("Tessivo Version %s. By Corvalen.", {"1.2"});

    const Focus on_german_menu{"table", menu, menu};
    ASSERT_TRUE(s.wait_focus(on_german_menu));
    Acc list = s.find([&](const Acc& a) { return role(a) == "table" && name(a) == menu && has(a, ATSPI_STATE_SHOWING); });
    EXPECT_EQ(menu_rows, Session::cells(list));
    EXPECT_TRUE(s.wait_until([&] { return Session::current_cell(list) == menu_rows[0]; }, "the first entry current"));
    EXPECT_TRUE(s.wait_heard(0, {title + " *", menu + " *", menu, "*", spoken(menu_rows[0])}));

    const size_t mark = s.mark();
    s.key("Return");
    const std::string results_screen = de("%s Results.", {menu_rows[0]});
    const std::string information = de("Information.");
    ASSERT_TRUE(s.wait_focus({"table", information, results_screen}));
    const auto rows = Session::cells(
        s.find([&](const Acc& a) { return role(a) == "table" && name(a) == information && has(a, ATSPI_STATE_SHOWING); }));
    ASSERT_EQ(4u, rows.size());
    const std::string computer = de("Computer Name: %s", {""});
    EXPECT_TRUE(starts(rows[0], computer)) << rows[0] << " (expected to start with " << computer << ")";
    EXPECT_EQ(de("Public IP V4 Address: %s", {"203.0.113.7"}), rows[2]);
    EXPECT_EQ(de("Public IP V6 Address: %s", {"2001:db8::7"}), rows[3]);
    // The wait screen's name, its label and its gauge, then the results screen
    // with its list and the first row in full.
    EXPECT_TRUE(s.wait_heard(mark, {menu_rows[0] + " *", de("Getting Information...") + " " +
                                                            de("Looking up Information.") + " *",
                                    results_screen + " *", information, "*", spoken(rows[0])}));
    EXPECT_TRUE(de.translated()) << "the catalogue translates none of these texts";
}
