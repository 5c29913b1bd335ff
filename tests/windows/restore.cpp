// Shows a difference between Wine and Windows with the Win32 API alone: a
// maximised window that its program resizes (as wxWidgets' Fit() does after
// Maximize()) is sent no WM_SYSCOMMAND on Windows, where that message comes
// from the user's Window menu and caption buttons. Wine's X11 driver sends it
// SC_RESTORE (on Xvfb alone and under openbox alike), which wxWidgets answers
// by giving the focus back to where it was at the last deactivation
// (tesscore/mywin.cpp keeps it where it is).
//   wine_restore    exit status 0: no restore came, as on Windows; 1: one came
#include <windows.h>

#include <cstdio>

namespace {

bool restore_came = false;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_RESTORE) restore_came = true;
    return DefWindowProcW(h, msg, wp, lp);
}

// Every message of the next half second.
void pump() {
    const DWORD until = GetTickCount() + 500;
    while (GetTickCount() < until) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
}

}  // namespace

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"restore";
    if (!RegisterClassW(&wc)) return 2;
    HWND top = CreateWindowExW(0, L"restore", L"restore", WS_OVERLAPPEDWINDOW, 10, 10, 350, 250, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!top) return 2;
    ShowWindow(top, SW_SHOW);
    ShowWindow(top, SW_MAXIMIZE);
    pump();
    const bool maximised = IsZoomed(top);
    SetWindowPos(top, nullptr, 0, 0, 300, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    pump();
    pump();
    std::printf("maximised: %s; after the resize: %s, %s\n", maximised ? "yes" : "no",
                IsZoomed(top) ? "still maximised" : "restored", restore_came ? "SC_RESTORE sent" : "no SC_RESTORE");
    DestroyWindow(top);
    return restore_came ? 1 : 0;
}
