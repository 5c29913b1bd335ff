// What a screen reader on Windows is told, asked the way it asks: MSAA's
// IAccessible for a control's window (AccessibleObjectFromWindow), from inside
// the program. Under Wine the names the program gives its controls are checked;
// roles, states, a list's rows and a native box's caption come from Wine's own
// stand-ins for the system's objects, and are printed, not checked.
#ifdef __WXMSW__

#include "frame_test.h"

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <string>

namespace {

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

VARIANT child_id(long child) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = child;
    return v;
}

std::string utf8(BSTR s) {
    if (!s) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A window's accessible object as a screen reader gets it.
class Accessible {
public:
    explicit Accessible(HWND window) {
        if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&acc_))))
            acc_ = nullptr;
    }
    explicit Accessible(wxWindow* w) : Accessible(static_cast<HWND>(w->GetHWND())) {}
    ~Accessible() {
        if (acc_) acc_->Release();
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;

    bool ok() const { return acc_ != nullptr; }
    std::string name(long child = CHILDID_SELF) const {
        BSTR s = nullptr;
        if (!acc_ || acc_->get_accName(child_id(child), &s) != S_OK) return "";
        const std::string out = utf8(s);
        SysFreeString(s);
        return out;
    }
    long role(long child = CHILDID_SELF) const { return number(&IAccessible::get_accRole, child); }
    long state(long child = CHILDID_SELF) const { return number(&IAccessible::get_accState, child); }
    long children() const {
        long n = -1;
        return acc_ && acc_->get_accChildCount(&n) == S_OK ? n : -1;
    }
    // One line of what it answers, for the log of a run under Wine.
    std::string describe(const char* what) const {
        char line[256];
        std::snprintf(line, sizeof line, "%s: name \"%s\", role 0x%lx, state 0x%lx, children %ld", what, name().c_str(),
                      role(), state(), children());
        return line;
    }

private:
    long number(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*), long child) const {
        VARIANT v;
        VariantInit(&v);
        if (!acc_ || (acc_->*get)(child_id(child), &v) != S_OK || v.vt != VT_I4) return -1;
        return v.lVal;
    }
    IAccessible* acc_ = nullptr;
};

bool has(long state, long flag) { return state >= 0 && (state & flag) == flag; }

class Msaa : public FrameTest {
protected:
    static void note(const Accessible& a, const char* what) { std::printf("msaa under Wine: %s\n", a.describe(what).c_str()); }
};

}  // namespace

TEST_F(Msaa, TheMainMenuIsAFocusedListOfSevenEntries) {
    Settle(200);
    Accessible a(frame->menu);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ("Main Menu.", a.name());
    if (under_wine()) return note(a, "main menu");
    EXPECT_EQ(ROLE_SYSTEM_LIST, a.role());
    EXPECT_TRUE(has(a.state(), STATE_SYSTEM_FOCUSED));
    ASSERT_EQ(7, a.children());
    EXPECT_EQ("What is my IP?", a.name(1));
    EXPECT_EQ("Exit.", a.name(7));
    EXPECT_TRUE(has(a.state(1), STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED));
    EXPECT_FALSE(has(a.state(2), STATE_SYSTEM_SELECTED));
}

TEST_F(Msaa, AResultsListIsNamedInformationWithItsRows) {
    frame->panel->Hide();
    frame->show_data({"City: Zürich", "Country: Österreich"});
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));
    Accessible a(frame->info);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ("Information.", a.name());
    if (under_wine()) return note(a, "results list");
    EXPECT_EQ(ROLE_SYSTEM_LIST, a.role());
    EXPECT_TRUE(has(a.state(), STATE_SYSTEM_FOCUSED));
    ASSERT_EQ(2, a.children());
    EXPECT_EQ("City: Zürich", a.name(1));
    EXPECT_TRUE(has(a.state(1), STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED));
}

TEST_F(Msaa, TheWaitGaugeCarriesTheWaitsName) {
    frame->waitforinfo();  // nothing will arrive: the wait stays up
    ASSERT_NE(nullptr, frame->progress);
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; }));
    Accessible a(frame->progress);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ("Getting your data.", a.name());
    if (under_wine()) return note(a, "wait gauge");
    EXPECT_EQ(ROLE_SYSTEM_PROGRESSBAR, a.role());
}

TEST_F(Msaa, TheSettingsBoxSaysPortableModeAndWhetherItIsTicked) {
    g.portable = 1;
    frame->settings();
    ASSERT_NE(nullptr, frame->cb6);
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->cb6; }));
    Accessible a(frame->cb6);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ("Run in portable mode.", a.name());
    if (under_wine()) return note(a, "portable box");
    EXPECT_EQ(ROLE_SYSTEM_CHECKBUTTON, a.role());
    EXPECT_TRUE(has(a.state(), STATE_SYSTEM_CHECKED | STATE_SYSTEM_FOCUSED));
}

TEST_F(Msaa, AMessageBoxIsADialogWithItsCaption) {
    // Asked from a timer while the box's own loop runs, then closed by its button.
    std::string seen_name, wine_line;
    long seen_role = -1;
    bool found = false;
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
        found = true;
        {
            Accessible a(box);
            seen_name = a.name();
            seen_role = a.role();
            wine_line = a.describe("message box");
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
    ASSERT_TRUE(found) << "no message box window was found";
    if (under_wine()) {
        std::printf("msaa under Wine: %s\n", wine_line.c_str());
        return;
    }
    EXPECT_EQ("Share.", seen_name);
    EXPECT_EQ(ROLE_SYSTEM_DIALOG, seen_role);
}

#endif
