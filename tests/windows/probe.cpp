// Drives the real Windows program from outside, as a screen reader and a keyboard
// would: finds its top-level window by title, reads the rows of the list view it
// shows (from the other process's memory, as MSAA does for list views) and
// presses keys. Used by tests/windows/smoke.sh under Wine.
//   probe window TITLE SECONDS          waits for the window; prints its rows
//   probe rows TITLE TEXT SECONDS       waits until a row holds TEXT; prints the rows
//   probe key TITLE KEY                 brings the window forward and presses KEY
//                                       (Return, Escape, Down, Up, Tab, F4 with Alt: AltF4)
//   probe gone TITLE SECONDS            waits until no such window is left
//   probe focus TITLE                   prints the focused control's class and its
//                                       MSAA name, as a screen reader asks for it
//   probe desktop                       whether this Wine session can show a window
//                                       and give a control in it the focus
// Exit status 0 on success, 1 when a wait ran out, 2 on misuse.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring wide(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), n);
    return out;
}

std::string narrow(const std::wstring& s) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

HWND find_window(const std::wstring& title) { return FindWindowW(nullptr, title.c_str()); }

HWND find_list(HWND top) {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) -> BOOL {
            wchar_t cls[64] = {0};
            GetClassNameW(h, cls, 63);
            if (std::wstring(cls) == WC_LISTVIEWW && IsWindowVisible(h)) {
                reinterpret_cast<Search*>(p)->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The rows of a list view in another process: the item and its text buffer
// live in that process, as LVM_GETITEMTEXT writes into its own address space.
std::vector<std::string> rows(HWND list) {
    std::vector<std::string> out;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!proc) return out;
    constexpr int chars = 1024;
    const SIZE_T size = sizeof(LVITEMW) + chars * sizeof(wchar_t);
    auto* remote = static_cast<char*>(VirtualAllocEx(proc, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (remote) {
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            LVITEMW item{};
            item.iSubItem = 0;
            item.cchTextMax = chars;
            item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
            WriteProcessMemory(proc, remote, &item, sizeof item, nullptr);
            SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote));
            std::vector<wchar_t> text(chars + 1, L'\0');
            ReadProcessMemory(proc, remote + sizeof(LVITEMW), text.data(), chars * sizeof(wchar_t), nullptr);
            out.push_back(narrow(text.data()));
        }
        VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
    }
    CloseHandle(proc);
    return out;
}

void print_rows(const std::vector<std::string>& r) {
    std::printf("rows: %d\n", static_cast<int>(r.size()));
    for (const auto& row : r) std::printf("  %s\n", row.c_str());
    std::fflush(stdout);
}

template <class F>
bool wait_for(int seconds, F ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ready();
}

void press(WORD vk, bool alt) {
    std::vector<INPUT> in;
    auto key = [&](WORD k, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    };
    if (alt) key(VK_MENU, false);
    key(vk, false);
    key(vk, true);
    if (alt) key(VK_MENU, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace

// A Wine session whose desktop process started without an X display (wineboot
// run without one, say) creates no window at all: CreateWindowEx gives NULL,
// and every GUI test would fail on its first SetFocus.
int check_desktop() {
    HWND top = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!top) {
        std::printf("desktop: no window can be created in this session (error %lu)\n", GetLastError());
        return 1;
    }
    HWND button = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80, 24, top, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ShowWindow(top, SW_SHOW);
    SetForegroundWindow(top);
    SetFocus(button);
    const bool focused = button && GetFocus() == button;
    DestroyWindow(top);
    std::printf("desktop: %s\n", focused ? "a window shows and takes the focus" : "a window shows, its control not focused");
    return focused ? 0 : 1;
}

namespace {

int show_window(const std::wstring& title, const char* name, int seconds) {
    HWND top = nullptr;
    if (!wait_for(seconds, [&] { return (top = find_window(title)) != nullptr; })) {
        std::printf("no window titled \"%s\"\n", name);
        return 1;
    }
    wchar_t text[512] = {0};
    GetWindowTextW(top, text, 511);
    std::printf("window: %s\n", narrow(text).c_str());
    HWND list = nullptr;
    wait_for(10, [&] { return (list = find_list(top)) != nullptr && !rows(list).empty(); });
    print_rows(list ? rows(list) : std::vector<std::string>{});
    return 0;
}

int wait_for_row(const std::wstring& title, const std::string& want, int seconds) {
    std::vector<std::string> seen;
    const bool found = wait_for(seconds, [&] {
        HWND top = find_window(title);
        HWND list = top ? find_list(top) : nullptr;
        seen = list ? rows(list) : std::vector<std::string>{};
        for (const auto& r : seen)
            if (r.find(want) != std::string::npos) return true;
        return false;
    });
    print_rows(seen);
    if (!found) std::printf("no row holds \"%s\"\n", want.c_str());
    return found ? 0 : 1;
}

int press_key(const std::wstring& title, const std::string& k) {
    HWND top = find_window(title);
    if (!top) return 1;
    SetForegroundWindow(top);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const struct {
        const char* name;
        WORD vk;
        bool alt;
    } keys[] = {{"Return", VK_RETURN, false}, {"Escape", VK_ESCAPE, false}, {"Down", VK_DOWN, false},
                {"Up", VK_UP, false},         {"Tab", VK_TAB, false},       {"AltF4", VK_F4, true}};
    for (const auto& key : keys)
        if (k == key.name) {
            press(key.vk, key.alt);
            return 0;
        }
    return 2;
}

int print_focus(const std::wstring& title) {
    HWND top = find_window(title);
    if (!top) return 1;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) || !info.hwndFocus) {
        std::printf("focus: none\n");
        return 1;
    }
    wchar_t cls[64] = {0};
    GetClassNameW(info.hwndFocus, cls, 63);
    std::string name = "(no accessible object)";
    CoInitialize(nullptr);
    IAccessible* acc = nullptr;
    if (SUCCEEDED(AccessibleObjectFromWindow(info.hwndFocus, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                             reinterpret_cast<void**>(&acc))) &&
        acc) {
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        name = SUCCEEDED(acc->get_accName(self, &text)) && text ? narrow(text) : "(no name)";
        if (text) SysFreeString(text);
        acc->Release();
    }
    CoUninitialize();
    std::printf("focus: %s name: %s\n", narrow(cls).c_str(), name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "desktop") return check_desktop();
    if (argc < 3) return 2;
    const std::string what = argv[1];
    const std::wstring title = wide(argv[2]);
    if (what == "window" && argc == 4) return show_window(title, argv[2], std::atoi(argv[3]));
    if (what == "rows" && argc == 5) return wait_for_row(title, argv[3], std::atoi(argv[4]));
    if (what == "key" && argc == 4) return press_key(title, argv[3]);
    if (what == "focus" && argc == 3) return print_focus(title);
    if (what == "gone" && argc == 4)
        return wait_for(std::atoi(argv[3]), [&] { return find_window(title) == nullptr; }) ? 0 : 1;
    return 2;
}
