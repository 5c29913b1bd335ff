// Shows a difference between Wine and Windows with the Win32 API alone: what the
// system's own accessible objects say of common controls, asked as a screen
// reader asks (AccessibleObjectFromWindow, OBJID_CLIENT) for windows that leave
// WM_GETOBJECT to the system. Windows' oleacc answers by the control's class: a
// list view is a list whose rows are its children, with their names and
// selection; a check box is a check button, ticked or not; a progress bar and a
// dialog say so. Wine 8.0's oleacc gives every such window ROLE_SYSTEM_CLIENT,
// counts its child windows instead of its rows, and answers nothing for a row.
// scripts/windows.sh names it beside the Msaa checks it keeps to Windows.
//   wine_msaa      exit status 0: every answer is Windows'; 1: some differ (each printed)
#include "accessible.h"

#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

using msaa::Accessible;

int differences = 0;

void expect(const char* what, long got, long windows) {
    std::printf("%s: 0x%lx (Windows: 0x%lx)%s\n", what, got, windows, got == windows ? "" : "  <- differs");
    if (got != windows) ++differences;
}

void expect_flags(const char* what, long got, long flags) {
    const bool has = msaa::has(got, flags);
    std::printf("%s: state 0x%lx (Windows sets 0x%lx)%s\n", what, got, flags, has ? "" : "  <- differs");
    if (!has) ++differences;
}

void expect_name(const char* what, const std::string& got, const std::string& windows) {
    std::printf("%s: \"%s\" (Windows: \"%s\")%s\n", what, got.c_str(), windows.c_str(),
                got == windows ? "" : "  <- differs");
    if (got != windows) ++differences;
}

void pump() {
    MSG m;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
}

// A modeless dialog of the system's class (#32770) with a caption and no controls.
HWND make_dialog(HWND owner) {
    alignas(DWORD) WORD t[32] = {0};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t[0] = LOWORD(style);
    t[1] = HIWORD(style);
    t[7] = 120;  // cx
    t[8] = 60;   // cy; then no menu (t[9]), the dialog class (t[10]), the caption:
    const wchar_t caption[] = L"Share.";
    for (size_t i = 0; i < sizeof caption / sizeof caption[0]; ++i) t[11 + i] = caption[i];
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t), owner,
                                      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
}

}  // namespace

int main() {
    if (FAILED(OleInitialize(nullptr))) return 2;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    const HINSTANCE inst = GetModuleHandleW(nullptr);
    HWND top = CreateWindowExW(0, L"STATIC", L"wine_msaa", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                               nullptr, nullptr, inst, nullptr);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL,
                                0, 0, 200, 120, top, nullptr, inst, nullptr);
    HWND box = CreateWindowExW(0, L"BUTTON", L"Run in portable mode.", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0,
                               130, 200, 20, top, nullptr, inst, nullptr);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 160, 200, 20, top, nullptr, inst,
                               nullptr);
    if (!top || !list || !box || !bar) return 2;
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 180;
    col.pszText = const_cast<wchar_t*>(L"Information");
    ListView_InsertColumn(list, 0, &col);
    const wchar_t* rows[] = {L"City: Zurich", L"Country: Austria"};
    for (int i = 0; i < 2; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<wchar_t*>(rows[i]);
        ListView_InsertItem(list, &item);
    }
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    SetForegroundWindow(top);
    SetFocus(list);
    pump();

    {
        const Accessible l(list);
        if (!l.ok()) return 2;
        expect("list view: role", l.role(), ROLE_SYSTEM_LIST);
        expect("list view: children (its rows)", l.children(), 2);
        expect_name("list view: row 1's name", l.name(1), "City: Zurich");
        expect_flags("list view: row 1 (selected, focused)", l.state(1), STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED);
        const Accessible b(box);
        expect("check box: role", b.role(), ROLE_SYSTEM_CHECKBUTTON);
        expect_flags("check box (ticked)", b.state(), STATE_SYSTEM_CHECKED);
        expect("progress bar: role", Accessible(bar).role(), ROLE_SYSTEM_PROGRESSBAR);
        HWND dialog = make_dialog(top);
        if (!dialog) return 2;
        pump();
        expect("dialog: role", Accessible(dialog).role(), ROLE_SYSTEM_DIALOG);
    }

    // The windows go with the process: destroying a shown one, Wine waits 2 s for
    // its withdrawal where no window manager runs (Xvfb).
    OleUninitialize();
    return differences == 0 ? 0 : 1;
}
