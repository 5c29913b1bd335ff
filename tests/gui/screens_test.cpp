#include "atk_util.h"
#include "frame_test.h"

#include <appstate.h>
#include <ui/clipboard.h>
#include <mywin.h>
#include <ui/reportlist.h>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <thread>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

namespace {

// The clipboard's text as the system holds it. On Windows wx's reader gives
// CRLF back as LF (wxTextDataObject turns line ends into its own), so there it
// is read as other programs read it.
std::string clipboard_as_held() {
#ifdef __WXMSW__
    if (!::OpenClipboard(nullptr)) return {};
    std::string text;
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT))
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(h))) {
            text = wxString(chars).utf8_string();
            ::GlobalUnlock(h);
        }
    ::CloseClipboard();
    return text;
#else
    return clipboard::paste();
#endif
}

class Screens : public FrameTest {
protected:
    // What a results screen shows, left to right: labels of static texts and buttons,
    // and the window names of the list and the summary box.
    std::vector<std::string> row_of_controls() const {
        std::vector<std::string> out;
        for (wxWindow* c : frame->panel2->GetChildren()) {
            if (wxDynamicCast(c, wxStaticText) || wxDynamicCast(c, wxButton))
                out.push_back(c->GetLabel().utf8_string());
            else
                out.push_back("[" + c->GetName().utf8_string() + "]");
        }
        return out;
    }

};

}  // namespace

TEST_F(Screens, TheRowOfControlsDependsOnSummaryShareAndAuthorisation) {
    struct Case {
        appstate::Value summary, share, userkey;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> plain = {"Information:", "[Information.]", "Copy.", "Back."};
    const std::vector<std::string> with_summary = {"Information:", "[Information.]", "Copy.", "Summary:",
                                                   "[Summary.]", "Copy Summary.", "Back."};
    const Case cases[] = {
        {0, 0, 0, plain},
        {appstate::Lines{"Min 1"}, 0, 0, with_summary},
        {0, "I pinged", 0, plain},  // not authorised: no Share
        {0, 0, "token", plain},     // nothing to share
        {0, "I pinged", "token",
         {"Information:", "[Information.]", "Copy.", "Share.", "Back."}},
        {appstate::Lines{"Min 1"}, "I pinged", "token",
         {"Information:", "[Information.]", "Copy.", "Summary:", "[Summary.]", "Copy Summary.", "Share.", "Back."}},
    };
    for (const auto& c : cases) {
        g.summary.store(c.summary);
        g.share.store(c.share);
        g.userkey = c.userkey;
        frame->panel->Hide();
        frame->show_data({"one line"});
        EXPECT_EQ(c.expected, row_of_controls());
        EXPECT_EQ(!(c.summary == 0), frame->t1 != nullptr);
        frame->endsettings();
        EXPECT_TRUE(g.summary == 0 && g.share == 0 && g.showinfo == 0);
    }
}

TEST_F(Screens, ResultLinesBecomeRowsWithTheFirstFocusedAndSelected) {
    const std::vector<std::vector<std::string>> cases = {
        {"Only line."},
        {"City: Zürich", "Country: Österreich", "Org: Ñandú Networks — ✓", std::string(3000, 'w')},
    };
    for (const auto& lines : cases) {
        frame->panel->Hide();
        frame->show_data(lines);
        ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));
        ASSERT_EQ(static_cast<long>(lines.size()), frame->info->row_count());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], frame->info->row_text(i).utf8_string());
        EXPECT_EQ(0, frame->info->focused_row());
        EXPECT_EQ(0, frame->info->selected_row());
        EXPECT_EQ("Information.", FocusName(frame->info));
        frame->endsettings();
    }
}

// Nothing of a long row is cut off: its end can be scrolled to and read enlarged.
TEST_F(Screens, TheColumnIsAsWideAsItsLongestRow) {
    const std::string longest = "Org: " + std::string(150, 'W') + " end";
    frame->panel->Hide();
    frame->show_data({"Short.", longest, "Also short."});
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));
    const int text = frame->info->GetTextExtent(wxString::FromUTF8(longest)).GetWidth();
    ASSERT_GT(text, frame->info->GetClientSize().GetWidth());
    EXPECT_TRUE(RunLoopUntil([&] { return frame->info->column_width() >= text; }))
        << "column " << frame->info->column_width() << " px, row " << text << " px";
}

TEST_F(Screens, ThousandsOfLinesAreAllThere) {
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));
    frame->panel->Hide();
    frame->show_data(lines);
    EXPECT_EQ(5000, frame->info->row_count());
    EXPECT_EQ("line 4999", frame->info->row_text(4999));
}

TEST_F(Screens, CopyPutsTheFocusedRowOnTheClipboardAndFocusesTheList) {
    frame->panel->Hide();
    frame->show_data({"Attempt 1: 12.5 ms", "Stadt: Genève", "Attempt 3: 9 ms"});
    frame->info->focus_row(1);
    button("Back.")->SetFocus();
    wxTEST_DIALOG(click("Copy."), ExpectMessage("Success!", "Item copied to the clipboard.", wxID_OK));
    EXPECT_EQ("Stadt: Genève", clipboard::paste());
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));
}

TEST_F(Screens, CopySummaryCopiesTheSlotWithCrLfAndLeavesTheFocus) {
    g.summary.store(appstate::Lines{"Min: 9 ms", "Max: 12.5 ms", "Durchschnitt: 10.75 ms"});
    frame->panel->Hide();
    frame->show_data({"x"});
    EXPECT_EQ("Min: 9 ms\nMax: 12.5 ms\nDurchschnitt: 10.75 ms\n", frame->t1->GetValue().utf8_string());
    frame->t1->SetValue("typed over by the user");
    wxButton* copy_summary = button("Copy Summary.");
    copy_summary->SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == copy_summary; }));
    wxTEST_DIALOG(click("Copy Summary."), ExpectMessage("Success!", "Summary copied to the clipboard.", wxID_OK));
    EXPECT_EQ("Min: 9 ms\r\nMax: 12.5 ms\r\nDurchschnitt: 10.75 ms\r\n", clipboard_as_held());
    Settle(50);
    EXPECT_EQ(copy_summary, wxWindow::FindFocus());
}

TEST_F(Screens, BackReturnsToTheMenuWithItsFocus) {
    g.summary.store(appstate::Lines{"s"});
    g.share.store("post");
    frame->panel->Hide();
    frame->show_data({"x"});
    wxWeakRef<wxPanel> results = frame->panel2;
    click("Back.");
    EXPECT_TRUE(g.summary == 0 && g.share == 0 && g.showinfo == 0);
    EXPECT_TRUE(frame->panel->IsShown());
    EXPECT_EQ(nullptr, frame->panel2);
    EXPECT_TRUE(RunLoopUntil([&] { return !results && wxWindow::FindFocus() == frame->menu; }, 2 * Mywin::screen_afterlife_ms));
    EXPECT_EQ(7, frame->menu->row_count());
}

TEST_F(Screens, CtrlCAndAltBWorkFromTheKeyboardAndNotAfterBack) {
    frame->panel->Hide();
    frame->show_data({"first", "second"});
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info->focused_row() == 1; }));
    wxTEST_DIALOG(
        {
            sim.Char('c', wxMOD_CONTROL);
            EXPECT_TRUE(RunLoopUntil([] { return clipboard::paste() == "second"; }));
        },
        ExpectMessage("Success!", "Item copied to the clipboard.", wxID_OK));

    sim.Char('b', wxMOD_ALT);
    ASSERT_TRUE(RunLoopUntil([&] { return frame->panel->IsShown() && wxWindow::FindFocus() == frame->menu; }));

    // The results screen is gone: its keys must reach nothing. A copy would
    // show a message box, which the test harness reports as unexpected.
    clipboard::copy("untouched");
    sim.Char('c', wxMOD_CONTROL);
    sim.Char('b', wxMOD_ALT);
    Settle(300);
    EXPECT_EQ("untouched", clipboard::paste());
    EXPECT_TRUE(frame->panel->IsShown());
    EXPECT_EQ(nullptr, frame->panel2);
    frame->copyitem();  // called directly after Back: still nothing

    // Nor may they reach the next screen: Alt+B on a wait screen would pull it
    // out from under the running poll.
    frame->waitforinfo();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
    sim.Char('b', wxMOD_ALT);
    Settle(300);
    EXPECT_FALSE(frame->panel->IsShown());
    ASSERT_NE(nullptr, frame->progress);
    g.showinfo.store(appstate::Lines{"done"});
    EXPECT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }));
}

TEST_F(Screens, AWorkerThatPublishesBeforeTheFirstTickIsShownAtThatTick) {
    std::thread worker([] {
        g.message.store(0);
        g.summary.store(appstate::Lines{"sum"});
        g.share.store("share me");
        g.showinfo.store(appstate::Lines{"Attempt 1: 3 ms", "Attempt 2: 4 ms"});
    });
    worker.join();
    frame->waitforinfo();
    EXPECT_FALSE(frame->panel->IsShown());
    EXPECT_EQ("Getting your data.", frame->progress->GetName());
    EXPECT_EQ("Getting your data.", FocusName(frame->progress));
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
    EXPECT_TRUE(frame->dtimer->IsRunning());

    ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }, 3000));
    EXPECT_EQ(2, frame->info->row_count());
    EXPECT_TRUE(g.message == 0);
    EXPECT_TRUE(g.showinfo == 0);
    EXPECT_FALSE(frame->dtimer->IsRunning());
    EXPECT_NE(nullptr, frame->t1);  // the summary the worker left
}

TEST_F(Screens, TheGaugeShowsTheWholePartOfTheProgressAtEachTick) {
    frame->waitforinfo();
    const struct {
        double message;
        int gauge;
    } cases[] = {{0, 0}, {25, 25}, {33.7, 33}, {33.7, 33}, {100, 100}};
    for (const auto& c : cases) {
        g.message.store(c.message);
        frame->check_status();
        EXPECT_EQ(c.gauge, frame->progress->GetValue()) << c.message;
        EXPECT_TRUE(frame->dtimer->IsRunning());
    }
    // A real worker on a real timer: progress, then the result.
    std::thread worker([] {
        for (int p : {10, 20, 30}) {
            g.message.store(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        g.showinfo.store(appstate::Lines{"An error occurred. Please check you are connected to the internet, and try again."});
    });
    EXPECT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }, 5000));
    worker.join();
    EXPECT_EQ(1, frame->info->row_count());
}

TEST_F(Screens, AskReturnsTheTypedTextHoweverTheDialogCloses) {
    struct Case {
        const char* typed;
        int button;
    };
    const Case cases[] = {
        {"example.org", wxID_OK},
        {"  example.org:8080 ", wxID_CANCEL},  // untrimmed, and Cancel still counts
        {"", wxID_CANCEL},
        {"bücher.de", wxID_OK},
    };
    for (const auto& c : cases) {
        wxString got;
        wxTEST_DIALOG(got = frame->ask("Enter the host:"), ExpectTextEntry(wxString::FromUTF8(c.typed), c.button));
        EXPECT_EQ(wxString::FromUTF8(c.typed), got);
    }
}

class NameCheck : public wxExpectModalBase<wxTextEntryDialog, NameCheck> {
protected:
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        EXPECT_EQ("Enter a domain:", dlg->GetName());
        return wxID_CANCEL;
    }
};

TEST_F(Screens, TheAskDialogIsNamedByItsPrompt) {
    wxTEST_DIALOG(frame->ask("Enter a domain:"), NameCheck());
}

TEST_F(Screens, EachScreenIsLaidOutAtItsFullSize) {
    // With the menu panel still there (hidden), the frame must still size the new screen.
    frame->waitforinfo();
    const wxSize wait_best = frame->panel2->GetBestSize();
    EXPECT_GE(frame->panel2->GetSize().GetWidth(), wait_best.GetWidth());
    EXPECT_GE(frame->GetClientSize().GetWidth(), wait_best.GetWidth());
    g.showinfo.store(appstate::Lines{"line one", "line two"});
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }));
    const wxSize best = frame->panel2->GetBestSize();
    EXPECT_GE(frame->panel2->GetSize().GetWidth(), best.GetWidth());
    EXPECT_GE(frame->panel2->GetSize().GetHeight(), best.GetHeight());
    EXPECT_GE(frame->info->GetSize().GetHeight(), 100);
}

// Each control of a row takes at least the list's width (proportion 1 for all
// but the labels): where that is wider than the display, the lists give up
// width, so that the window holds the whole row. The menu has room for its own.
TEST_F(Screens, TheResultsRowFitsOnTheDisplay) {
    const int display = wxDisplay::GetFromWindow(frame);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const int room = area.GetWidth() - (frame->GetSize().GetWidth() - frame->GetClientSize().GetWidth());
    EXPECT_EQ(ui::ReportList::full_min_size(frame->menu), frame->menu->GetMinSize());
    const appstate::Value summaries[] = {0, appstate::Lines{"Min: 9 ms", "Max: 12.5 ms"}};
    for (const auto& summary : summaries) {
        g.summary.store(summary);
        frame->panel->Hide();
        frame->show_data({"Attempt 1: 9 ms"});
        const int row = frame->panel2->GetBestSize().GetWidth();
        EXPECT_LE(row, room) << "list " << frame->info->GetMinWidth() << " px";
        EXPECT_TRUE(RunLoopUntil([&] { return frame->panel2->GetSize().GetWidth() >= row; }))
            << "screen " << frame->panel2->GetSize().GetWidth() << " px, row " << row << " px";
        frame->endsettings();
    }
}

// On a small display (X servers of their own, tests/CMakeLists.txt: a laptop's
// 1366x768, and 1920x1080 at 200 %, 960x540 to the program) every screen fits:
// each control lies inside the window, none overlaps another, and none is
// narrower than its text. The tallest and widest, results with the summary box
// and Share, give up list and box width and the box's height.
TEST_F(Screens, OnASmallDisplayEveryScreenFits) {
    const int display = wxDisplay::GetFromWindow(frame);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    if (area.GetHeight() > 800) GTEST_SKIP() << "runs on the small displays of Gui.Display768 and Gui.Display200";
    const auto fits = [&](const std::string& what) {
        SCOPED_TRACE(what);
        wxWindow* screen = frame->panel2 && frame->panel2->IsShown() ? frame->panel2 : frame->panel;
        const wxSize best = screen->GetBestSize();
        const wxSize frame_edges = frame->GetSize() - frame->GetClientSize();
        EXPECT_LE(best.GetWidth(), area.GetWidth() - frame_edges.GetWidth());
        EXPECT_LE(best.GetHeight(), area.GetHeight() - frame_edges.GetHeight());
        ASSERT_TRUE(RunLoopUntil([&] {
            return screen->GetSize().GetWidth() >= best.GetWidth() && screen->GetSize().GetHeight() >= best.GetHeight();
        })) << "screen " << screen->GetSize().GetWidth() << "x" << screen->GetSize().GetHeight() << ", needs "
            << best.GetWidth() << "x" << best.GetHeight();
        const wxRect inside(screen->GetClientSize());
        std::vector<wxWindow*> shown;
        for (wxWindow* c : screen->GetChildren())
            if (c->IsShown()) shown.push_back(c);
        for (size_t i = 0; i < shown.size(); ++i) {
            const wxRect r = shown[i]->GetRect();
            const std::string name = shown[i]->GetName().utf8_string() + " " + shown[i]->GetLabel().utf8_string();
            EXPECT_TRUE(inside.Contains(r)) << name << " at " << r.x << "," << r.y << " " << r.width << "x"
                                            << r.height << " in " << inside.width << "x" << inside.height;
            if (wxDynamicCast(shown[i], wxButton) || wxDynamicCast(shown[i], wxStaticText)) {
                EXPECT_GE(r.width, shown[i]->GetBestSize().GetWidth()) << name << ": its text is cut";
            }
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(r.Intersects(shown[j]->GetRect()))
                    << name << " overlaps " << shown[j]->GetName().utf8_string();
        }
    };
    fits("the main menu");
    struct Case {
        const char* what;
        appstate::Value summary, share, userkey;
    };
    const Case cases[] = {
        {"results", 0, 0, 0},
        {"results with the summary box", appstate::Lines{"Min: 9 ms", "Max: 12.5 ms"}, 0, 0},
        {"results with the summary box and Share", appstate::Lines{"Min: 9 ms", "Max: 12.5 ms"}, "I pinged",
         "token"},
    };
    for (const auto& c : cases) {
        g.summary.store(c.summary);
        g.share.store(c.share);
        g.userkey = c.userkey;
        frame->panel->Hide();
        frame->show_data({"City: Wien", "Org: Fake Telekom Austria Gesellschaft mit beschränkter Haftung"});
        fits(c.what);
        if (c.summary == 0) {
            // A list of its own width reads its longest row in full.
            EXPECT_GE(frame->info->column_width(), frame->info->GetTextExtent(
                                                       "Org: Fake Telekom Austria Gesellschaft mit beschränkter Haftung")
                                                       .GetWidth());
        }
        frame->endsettings();
    }
    frame->panel->Hide();
    frame->settings();
    fits("the settings");
}

// Ctrl+C with a selection in the summary box copies that selection, as in any
// text box; with none, it stays the row copy of the results screen.
TEST_F(Screens, CtrlCInTheSummaryBoxCopiesItsSelection) {
    g.summary.store(appstate::Lines{"Minimum: 9 MS", "Maximum: 12.5 MS"});
    frame->panel->Hide();
    frame->show_data({"Attempt 1: 9 MS"});
    frame->t1->SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->t1; }));
    frame->t1->SetSelection(0, 13);
    clipboard::copy("before");
    wxUIActionSimulator sim;
    sim.Char('c', wxMOD_CONTROL);
    EXPECT_TRUE(RunLoopUntil([] { return clipboard::paste() == "Minimum: 9 MS"; }));

    frame->t1->SetSelection(0, 0);
    wxTEST_DIALOG(
        {
            sim.Char('c', wxMOD_CONTROL);
            EXPECT_TRUE(RunLoopUntil([] { return clipboard::paste() == "Attempt 1: 9 MS"; }));
        },
        ExpectMessage("Success!", "Item copied to the clipboard.", wxID_OK));
}

// Copy must not claim success when the clipboard could not be opened.
TEST_F(Screens, ACopyThatFailsIsReportedAsAnError) {
    g.summary.store(appstate::Lines{"s"});
    frame->panel->Hide();
    frame->show_data({"the row"});
    const char* const failure = "The clipboard could not be opened, so nothing was copied. Please try again.";
    ASSERT_TRUE(wxTheClipboard->Open());  // held by someone else
    wxTEST_DIALOG(click("Copy."), ExpectMessage("Error.", failure, wxID_OK));
    wxTEST_DIALOG(click("Copy Summary."), ExpectMessage("Error.", failure, wxID_OK));
    wxTheClipboard->Close();
}

// Each screen's panel carries the name a screen reader announces on arrival:
// the menu entry that opened it.
TEST_F(Screens, ScreensAreNamedForScreenReadersByTheEntryThatOpenedThem) {
    auto screen_name = [&](wxWindow* panel) { return ScreenName(panel); };
    EXPECT_EQ("Main Menu.", screen_name(frame->panel));
    frame->entry = "Ping a Server.";
    frame->waitforinfo();
    EXPECT_EQ("Ping a Server.", screen_name(frame->panel2));
    g.showinfo.store(appstate::Lines{"done"});
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }));
    EXPECT_EQ("Ping a Server. Results.", screen_name(frame->panel2));
    frame->endsettings();
    frame->settings();
    EXPECT_EQ("Program Settings.", screen_name(frame->panel2));
    frame->endsettings();
}

// A screen reader announces the results as a list only if the focus lands on
// them while the wait screen is still there; a focus whose object has died
// leaves it reading the row alone. The same holds for Back and the menu.
TEST_F(Screens, TheFocusMovesToTheNextScreenBeforeTheOldOneGoes) {
    std::vector<bool> old_screen_showing;
    wxWeakRef<wxPanel> old;
    frame->Bind(wxEVT_CHILD_FOCUS, [&](wxChildFocusEvent& e) {
        old_screen_showing.push_back(old && old->IsShown());
        e.Skip();
    });
    frame->waitforinfo();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
    old = frame->panel2;
    old_screen_showing.clear();
    g.showinfo.store(appstate::Lines{"one", "two"});
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info && wxWindow::FindFocus() == frame->info; }));
    ASSERT_FALSE(old_screen_showing.empty());
    EXPECT_TRUE(old_screen_showing.front()) << "the wait screen was hidden before the results took the focus";
    // A screen reader handles the focus event a little later and compares the
    // old focus with the new: the old screen must still exist then, hidden.
    Settle(300);
    ASSERT_TRUE(old) << "the wait screen was destroyed right after the results took the focus";
    EXPECT_FALSE(old->IsShown());
    EXPECT_TRUE(RunLoopUntil([&] { return !old; }, 2 * Mywin::screen_afterlife_ms));

    old = frame->panel2;
    old_screen_showing.clear();
    frame->endsettings();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->menu; }));
    ASSERT_FALSE(old_screen_showing.empty());
    EXPECT_TRUE(old_screen_showing.front()) << "the results were hidden before the menu took the focus";
    Settle(300);
    ASSERT_TRUE(old) << "the results were destroyed right after the menu took the focus";
    EXPECT_FALSE(old->IsShown());
    EXPECT_TRUE(RunLoopUntil([&] { return !old; }, 2 * Mywin::screen_afterlife_ms));
}

// Back shows the menu without Fit or Maximize, yet the frame's sizer must hold
// it again, or a later resize leaves it in a corner.
TEST_F(Screens, AfterBackTheMenuFillsTheFrameWhenItIsResized) {
    frame->panel->Hide();
    frame->show_data({"x"});
    frame->endsettings();
    ASSERT_NE(nullptr, frame->GetSizer());
    EXPECT_NE(nullptr, frame->GetSizer()->GetItem(frame->panel));
    frame->SetClientSize(frame->GetClientSize() + wxSize(120, 80));
    EXPECT_TRUE(RunLoopUntil([&] { return frame->panel->GetSize() == frame->GetClientSize(); }))
        << "menu " << frame->panel->GetSize().x << "x" << frame->panel->GetSize().y << ", frame "
        << frame->GetClientSize().x << "x" << frame->GetClientSize().y;
}
