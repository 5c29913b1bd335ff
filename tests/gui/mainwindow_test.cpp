/*
 * Drives the main window as a user would, with simulated keys and mouse, and also with events made
 * by hand and passed straight to its handler. Input and window destruction take effect while the
 * event loop runs, so the tests wait with RunLoopUntil or Settle before they look, and take a
 * frame that has become null as proof that the window is gone. The last tests need no window: they
 * check the wx log, the clipboard and the worker threads.
 */
#include "atk_util.h"
#include "frame_test.h"

#include <appstate.h>
#include <ui/clipboard.h>
#include <faultlog.h>
#include <mywin.h>
#include <tesscore.h>
#include <ui/reportlist.h>
#include <workers.h>

#include <wx/button.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using MainWindow = FrameTest;

}  // namespace

TEST_F(MainWindow, OpensOnTheMenuWithTheFirstEntryFocusedAndSelected) {
    EXPECT_EQ(frame.get(), g.frame);
    EXPECT_EQ("Tessivo Version 1.2. By Corvalen.", frame->GetTitle());
    EXPECT_EQ("Tessivo. By Corvalen.", frame->GetName());
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->menu, wxWindow::FindWindowByName("Main Menu.", frame));

    const char* expected[] = {
        "What is my IP?", "Speed Test.", "Ping a Server.", "Query Geo Location about an IP address or Domain.",
        "Perform a whois lookup.", "Program Settings.", "Exit.",
    };
    ASSERT_EQ(7, frame->menu->row_count());
    for (long i = 0; i < 7; ++i) EXPECT_EQ(expected[i], frame->menu->row_text(i)) << "row " << i;
    EXPECT_EQ(0, frame->menu->focused_row());
    EXPECT_EQ(0, frame->menu->selected_row());
}

// Enter and Space act on GTK's cursor row, which must still be the first entry
// once the window has settled, not only right after it was built.
TEST_F(MainWindow, TheFirstEntryStaysTheRowThatKeysActOn) {
    // Take the program's own handler off, so that an activation is recorded here and does not open
    // the first entry's screen. Unbind needs the same event, method, object and id as the Bind it
    // undoes.
    frame->Unbind(wxEVT_LIST_ITEM_ACTIVATED, &Mywin::menuitems, frame.get(), frame->menu->GetId());
    std::vector<wxString> activated;
    frame->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& e) { activated.push_back(e.GetText()); },
                frame->menu->GetId());
    Settle(300);
    wxUIActionSimulator sim;
    for (int key : {WXK_RETURN, WXK_SPACE}) {
        sim.Char(key);
        ASSERT_TRUE(RunLoopUntil([&] { return !activated.empty(); })) << "key " << key;
        EXPECT_EQ("What is my IP?", activated.back());
        // Emptied so that Space has to bring an event of its own and cannot pass on the one from
        // Enter.
        activated.clear();
    }
}

TEST_F(MainWindow, AScreenReaderSeesATableNamedMainMenuWithSevenRows) {
    Settle(200);  // let GTK realise the rows
    EXPECT_EQ("Main Menu.", FocusName(frame->menu));
#ifdef __WXGTK__
    AtkObject* table = FocusAccessible(frame->menu);
    EXPECT_EQ("table", RoleName(table));
    const auto cells = AtkCells(table);
#else
    // The native list view reads its own rows to MSAA.
    std::vector<std::string> cells;
    for (long i = 0; i < frame->menu->row_count(); ++i) cells.push_back(frame->menu->row_text(i).utf8_string());
#endif
    ASSERT_EQ(7u, cells.size());
    EXPECT_EQ("What is my IP?", cells[0]);
    EXPECT_EQ("Exit.", cells[6]);
#ifdef __WXGTK__
    // The application object that lists the program: its name, not the test binary's.
    EXPECT_EQ("Tessivo", AtkName(atk_get_root()));
#endif
}

TEST_F(MainWindow, ArrowKeysMoveTheFocusedRow) {
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(RunLoopUntil([&] { return frame->menu->focused_row() == 1; }));
    EXPECT_EQ(1, frame->menu->selected_row());
    // From row 1 these three keys go to row 2, back to 1 and on to 0.
    sim.Char(WXK_DOWN);
    sim.Char(WXK_UP);
    sim.Char(WXK_UP);
    EXPECT_TRUE(RunLoopUntil([&] { return frame->menu->focused_row() == 0; }));
}

TEST_F(MainWindow, EnterOnExitClosesTheWindowLikeTheCloseBox) {
    wxUIActionSimulator sim;
    // Six steps down from row 0 reach row 6, the seventh and last entry, "Exit.".
    for (int i = 0; i < 6; ++i) sim.Char(WXK_DOWN);
    ASSERT_TRUE(RunLoopUntil([&] { return frame->menu->focused_row() == 6; }));
    sim.Char(WXK_RETURN);
    EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
}

TEST_F(MainWindow, TheCloseBoxEndsTheProgramThroughCloseme) {
    frame->Close();  // what the close box sends
    EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
}

TEST_F(MainWindow, DoubleClickOnARowActivatesIt) {
    Settle(200);
    auto* list = frame->menu;
#ifdef __WXGTK__
    const wxRect r = list->GetItemRect(list->RowToItem(6));
    // Item rectangles are in the coordinates of the rows' own window.
    wxWindow* rows = list->GetMainWindow();
#else
    wxRect r;
    list->GetItemRect(6, r);
    wxWindow* rows = list;
#endif
    // An empty rectangle would mean the row has no place on the screen, and the click would land
    // elsewhere.
    ASSERT_FALSE(r.IsEmpty());
    wxUIActionSimulator sim;
    // The simulator takes screen coordinates: a point 10 pixels into the row, halfway down its
    // height.
    sim.MouseMove(rows->ClientToScreen(wxPoint(r.x + 10, r.y + r.height / 2)));
    Settle(50);
    sim.MouseDblClick();
    EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
}

TEST_F(MainWindow, DispatchGoesByExactTextAndIgnoresTheRest) {
    // Near misses: another case, a trailing space, no text, and the list's own name. None may open
    // a screen or close the window.
    for (const char* text : {"exit.", "Exit. ", "", "Main Menu."}) {
        wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, frame->menu->GetId());
        wxListItem item;
        item.SetText(text);
        ev.SetItem(item);
        frame->menuitems(ev);
    }
    Settle(50);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->panel->IsShown());

    // The same kind of hand-made event with the exact text does act, which shows that the ones
    // above were ignored for their text.
    wxListEvent exit(wxEVT_LIST_ITEM_ACTIVATED, frame->menu->GetId());
    wxListItem item;
    item.SetText("Exit.");
    exit.SetItem(item);
    frame->menuitems(exit);
    EXPECT_TRUE(RunLoopUntil([&] { return !frame; }));
}

TEST_F(MainWindow, AHandlerThatThrowsEndsOnlyThatHandler) {
    // Handed to nothing, yet its log is read at the end, so it must exist before the handler
    // throws.
    faultlog reporter("https://127.0.0.1:1/logerrors.php", "Tessivo", "1.2");
    int clicks = 0;
    auto* button = new wxButton(frame->panel, wxID_ANY, "Break.");
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++clicks;
        throw std::runtime_error("handler broke");
    });
    // The panel's first sizer item is itself a sizer, and the button joins that row. The cast
    // selects the overload that takes an index, as a plain 0 could also be a null window or sizer
    // pointer.
    frame->panel->GetSizer()->GetItem(size_t(0))->GetSizer()->Add(button, 1, wxALL, 5);
    frame->Layout();
    button->SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == button; }));

    // Run the program's own main loop: a failing handler must not end it.
    wxUIActionSimulator sim;
    int ticks = 0;
    wxTimer driver;
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Enter is pressed every 100 ms until two clicks are counted. The second click shows that
        // the loop outlived the first throw. If clicks never come, the 50th tick gives up after
        // about 5 seconds, so the run cannot hang.
        if (clicks < 2 && ++ticks < 50) {
            sim.Char(WXK_RETURN);
        } else {
            driver.Stop();
            frame->closeme();
            wxTheApp->ExitMainLoop();
        }
    });
    driver.Start(100);
    wxTheApp->OnRun();
    // Covers a loop that ended some other way: the timer must not fire again.
    driver.Stop();
    EXPECT_EQ(2, clicks);
    const std::string log = reporter.log->str();
    EXPECT_NE(std::string::npos, log.find("ERROR:root:Failure in an event handler")) << log;
    EXPECT_NE(std::string::npos, log.find("std::runtime_error: handler broke")) << log;
}

TEST(WxLog, RecordsReachTheRootLogAndNeverADialog) {
    faultlog reporter("https://127.0.0.1:1/logerrors.php", "Tessivo", "1.2");
    wxLogWarning("a warning from wx");
    wxLogError("Cannot open file '%s'", "x.dat");
    // Pushes out messages that wx still holds back; its standard GUI log target would show its
    // dialog at this point.
    wxLog::FlushActive();
    const std::string log = reporter.log->str();
    // Position 0 also shows that the warning, logged first, left nothing ahead of the error.
    EXPECT_EQ(0u, log.find("ERROR:wx:Cannot open file 'x.dat'\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("a warning from wx"));
}

TEST(Clipboard, PasteReturnsWhatWasCopied) {
    // The empty text comes last, so a copy that left the earlier text in place would be noticed.
    for (const std::string text : {"Ping: 12.5 ms", "Zoë — ✓\nsecond line", ""}) {
        ASSERT_TRUE(clipboard::copy(text));
        EXPECT_EQ(text, clipboard::paste());
    }
}

TEST(Workers, JoinWaitsForEveryRunningWorker) {
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        tesscore::start_worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ++finished;
        });
    // An exception that leaves a thread's function ends the whole process, so this one has to be
    // caught on the way, and join_workers must still wait for the others.
    tesscore::start_worker([] { throw std::runtime_error("worker broke"); });
    // The workers hold a reference to finished, so they must be done before it goes out of scope.
    tesscore::join_workers();
    EXPECT_EQ(3, finished.load());
}
