// What a screen reader on Windows is told, asked the way it asks: MSAA's
// IAccessible for a control's window (AccessibleObjectFromWindow), from inside
// the program. The program gives each control its name and leaves the rest
// (role, states, a list's rows) to the system's own object for the control, so
// every answer but the name must be that object's; on Windows that object is
// known to answer by the control's class. Wine's answers every window as a
// plain client area: tests/windows/msaa.cpp (wine_msaa.exe) shows it without wx.
#ifdef __WXMSW__

#include "frame_test.h"

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "../windows/accessible.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Where the system's objects answer by the control's class, as Windows' do:
// under Wine 8.0 every one says ROLE_SYSTEM_CLIENT, counts child windows for
// children and knows no rows (wine_msaa.exe).
bool system_objects_know_controls() { return !under_wine(); }

using msaa::Accessible;
using msaa::has;

HWND hwnd(wxWindow* w) { return static_cast<HWND>(w->GetHWND()); }

// One control the focus lands on, and what a screen reader must be told of it.
struct Control {
    const char* test;                      // the case's name in the test's
    std::function<wxWindow*(Mywin&)> show;  // brings its screen up; the control that takes the focus
    const char* name;
    long role;                      // the system's object's for the native control, on Windows
    bool ticked;                    // STATE_SYSTEM_CHECKED, for a check box
    std::vector<std::string> rows;  // a list's rows, its children; none: not a list
};

void PrintTo(const Control& c, std::ostream* os) { *os << c.test; }

// The settings screen, its portable box ticked or not as the setting says.
std::function<wxWindow*(Mywin&)> settings_with(appstate::Value portable) {
    return [portable](Mywin& f) -> wxWindow* {
        g.portable = portable;
        f.settings();
        return f.cb6;
    };
}

const Control controls[] = {
    {"MainMenu",
     [](Mywin& f) -> wxWindow* { return f.menu; },
     "Main Menu.",
     ROLE_SYSTEM_LIST,
     false,
     {"What is my IP?", "Speed Test.", "Ping a Server.", "Query Geo Location about an IP address or Domain.",
      "Perform a whois lookup.", "Program Settings.", "Exit."}},
    {"ResultsList",
     [](Mywin& f) -> wxWindow* {
         f.panel->Hide();
         f.show_data({"City: Zürich", "Country: Österreich"});
         return f.info;
     },
     "Information.", ROLE_SYSTEM_LIST, false, {"City: Zürich", "Country: Österreich"}},
    {"WaitGauge",
     [](Mywin& f) -> wxWindow* {
         f.waitforinfo();  // nothing will arrive: the wait stays up
         return f.progress;
     },
     "Getting your data.", ROLE_SYSTEM_PROGRESSBAR, false, {}},
    {"PortableBoxTicked", settings_with(1), "Run in portable mode.", ROLE_SYSTEM_CHECKBUTTON, true, {}},
    {"PortableBoxClear", settings_with(0), "Run in portable mode.", ROLE_SYSTEM_CHECKBUTTON, false, {}},
};

class MsaaControl : public FrameTest, public ::testing::WithParamInterface<Control> {};
class MsaaMessageBox : public FrameTest {};

}  // namespace

TEST_P(MsaaControl, IsNamedFocusedAndAnsweredByTheSystemsObject) {
    const Control& c = GetParam();
    wxWindow* control = c.show(*frame);
    ASSERT_NE(nullptr, control);
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == control; }));
    const Accessible a(hwnd(control));
    ASSERT_TRUE(a.ok()) << "AccessibleObjectFromWindow gave no object";
    EXPECT_EQ(c.name, a.name());
    EXPECT_TRUE(has(a.state(), STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE)) << "state 0x" << std::hex << a.state();

    // Everything but the name is the native control's, whoever answers for it.
    const Accessible native(hwnd(control), Accessible::system);
    ASSERT_TRUE(native.ok());
    EXPECT_EQ(native.role(), a.role());
    EXPECT_EQ(native.state(), a.state());
    EXPECT_EQ(native.children(), a.children());
    if (!system_objects_know_controls()) return;

    EXPECT_EQ(c.role, a.role());
    EXPECT_EQ(c.ticked, has(a.state(), STATE_SYSTEM_CHECKED));
    ASSERT_EQ(static_cast<long>(c.rows.size()), a.children());
    for (long row = 1; row <= a.children(); ++row) {
        EXPECT_EQ(c.rows[static_cast<size_t>(row - 1)], a.name(row));
        EXPECT_EQ(ROLE_SYSTEM_LISTITEM, a.role(row));
        // The first row is the current one as a screen opens.
        const long current = STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
        EXPECT_EQ(row == 1, has(a.state(row), current)) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MsaaControl, ::testing::ValuesIn(controls),
                         [](const ::testing::TestParamInfo<Control>& p) { return std::string(p.param.test); });

TEST_F(MsaaMessageBox, IsADialogNamedByItsCaption) {
    // Asked from a timer while the box's own loop runs, then closed by its button.
    std::string seen_name;
    long seen_role = -1;
    bool asked = false;
    HWND shown = nullptr;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (shown) {
            // Its button did not close it: a box that stays would hold the run.
            if (IsWindow(shown)) PostMessageW(shown, WM_CLOSE, 0, 0);
            return;
        }
        HWND box = nullptr;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND h, LPARAM p) -> BOOL {
                wchar_t cls[16] = {0};
                GetClassNameW(h, cls, 15);
                if (std::wstring(cls) != L"#32770" || !IsWindowVisible(h)) return TRUE;
                *reinterpret_cast<HWND*>(p) = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (!box) return;
        shown = box;
        {
            const Accessible a(box);
            asked = a.ok();
            seen_name = a.name();
            seen_role = a.role();
        }
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    timer.Start(100);
    RealDialogsShown() = true;
    wxMessageDialog box(frame, "The share has been sent.", "Share.", wxOK | wxICON_INFORMATION);
    const int answer = box.ShowModal();
    RealDialogsShown() = false;
    timer.Stop();
    EXPECT_EQ(wxID_OK, answer);
    ASSERT_NE(nullptr, shown) << "no message box window was found";
    ASSERT_TRUE(asked) << "AccessibleObjectFromWindow gave no object";
    EXPECT_EQ("Share.", seen_name);
    if (system_objects_know_controls()) {
        EXPECT_EQ(ROLE_SYSTEM_DIALOG, seen_role);
    }
}

#endif
