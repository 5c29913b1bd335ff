// Drives the real Windows program from outside, as a screen reader and a keyboard
// would: finds its top-level window by title, reads the rows of the list view it
// shows (from the other process's memory, as MSAA does for list views), reads its
// boxes and presses keys. Used by tests/windows/smoke.sh and walk.sh under Wine.
//   probe window TITLE SECONDS          waits for the window; prints its rows
//   probe rows TITLE TEXT SECONDS       waits until a row holds TEXT; prints the rows
//   probe key TITLE KEY                 brings the window forward (or the box it
//                                       shows) and presses KEY: Return, Escape,
//                                       Down, Up, Home, End, Tab, Space, F4, a letter
//                                       or a digit, each with Alt in front if named so
//                                       (AltF4, AltB)
//   probe type TITLE TEXT               types TEXT there as Unicode characters
//   probe gone TITLE SECONDS            waits until no such window is left
//   probe focus TITLE                   prints the focused control's class and its
//                                       MSAA name, as a screen reader asks for it,
//                                       then its current row (a list), its text and
//                                       whether it is ticked (a check box)
//   probe focus TITLE CLASS SECONDS [TEXT]
//                                       waits until a CLASS control has the focus
//                                       (with TEXT as its current row or its text);
//                                       prints the focus as above
//   probe dialog TITLE SECONDS [CAPTION]
//                                       waits for a box of the window's program
//                                       (a message box, a prompt; captioned CAPTION);
//                                       prints its caption and its controls' texts
//   probe desktop                       whether this Wine session can show a window
//                                       and give a control in it the focus
// Exit status 0 on success, 1 when a wait ran out, 2 on misuse.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <shellapi.h>

#include "accessible.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string narrow(const std::wstring& s) { return msaa::utf8(s.c_str()); }

HWND find_window(const std::wstring& title) { return FindWindowW(nullptr, title.c_str()); }

std::wstring class_of(HWND h) {
    wchar_t cls[64] = {0};
    GetClassNameW(h, cls, 63);
    return cls;
}

// WM_GETTEXT, which the system carries across processes; GetWindowText would
// give only the caption stored with the window, never what was typed into it.
std::wstring wide_text_of(HWND h) {
    const auto n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    return text.c_str();
}

std::string text_of(HWND h) { return narrow(wide_text_of(h)); }

HWND find_list(HWND top) {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumChildWindows(
        top,
        [](HWND h, LPARAM p) -> BOOL {
            if (class_of(h) == WC_LISTVIEWW && IsWindowVisible(h)) {
                reinterpret_cast<Search*>(p)->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A box of the window's program: one of its other top-level windows, shown,
// captioned and taking input (the window itself is disabled while a box is up).
HWND find_box(HWND top) {
    struct Search {
        HWND top;
        DWORD pid = 0;
        HWND found = nullptr;
    } search{top};
    GetWindowThreadProcessId(top, &search.pid);
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            const LONG style = GetWindowLongW(h, GWL_STYLE);
            if (h == s->top || pid != s->pid || !IsWindowVisible(h) || !IsWindowEnabled(h) ||
                (style & WS_CAPTION) != WS_CAPTION)
                return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window that takes the keys: the box the window shows, if it shows one.
HWND input_window(HWND top) {
    HWND box = IsWindowEnabled(top) ? nullptr : find_box(top);
    return box ? box : top;
}

// A list view of another process: the item and its text buffer live in that
// process, as LVM_GETITEMTEXT writes into its own address space.
class RemoteList {
public:
    explicit RemoteList(HWND list) : list_(list) {
        DWORD pid = 0;
        GetWindowThreadProcessId(list, &pid);
        proc_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (proc_) remote_ = static_cast<char*>(VirtualAllocEx(proc_, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteList() {
        if (remote_) VirtualFreeEx(proc_, remote_, 0, MEM_RELEASE);
        if (proc_) CloseHandle(proc_);
    }
    RemoteList(const RemoteList&) = delete;
    RemoteList& operator=(const RemoteList&) = delete;

    bool ok() const { return remote_ != nullptr; }
    int count() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
    int focused() const { return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)); }

    std::string row(int i) const {
        LVITEMW item{};
        item.iSubItem = 0;
        item.cchTextMax = chars;
        item.pszText = reinterpret_cast<LPWSTR>(remote_ + sizeof(LVITEMW));
        WriteProcessMemory(proc_, remote_, &item, sizeof item, nullptr);
        SendMessageW(list_, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote_));
        std::vector<wchar_t> text(chars + 1, L'\0');
        ReadProcessMemory(proc_, remote_ + sizeof(LVITEMW), text.data(), chars * sizeof(wchar_t), nullptr);
        return narrow(text.data());
    }

private:
    static constexpr int chars = 1024;
    static constexpr SIZE_T size = sizeof(LVITEMW) + chars * sizeof(wchar_t);
    HWND list_;
    HANDLE proc_ = nullptr;
    char* remote_ = nullptr;
};

std::vector<std::string> rows(HWND list) {
    std::vector<std::string> out;
    RemoteList remote(list);
    if (!remote.ok()) return out;
    for (int i = 0, n = remote.count(); i < n; ++i) out.push_back(remote.row(i));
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

INPUT key_input(WORD vk, WORD scan, DWORD flags) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.wScan = scan;
    i.ki.dwFlags = flags;
    return i;
}

void press(WORD vk, bool alt) {
    std::vector<INPUT> in;
    if (alt) in.push_back(key_input(VK_MENU, 0, 0));
    in.push_back(key_input(vk, 0, 0));
    in.push_back(key_input(vk, 0, KEYEVENTF_KEYUP));
    if (alt) in.push_back(key_input(VK_MENU, 0, KEYEVENTF_KEYUP));
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// A key's virtual-key code by its name: a named key, or a letter or digit itself.
WORD virtual_key(const std::string& name) {
    const struct {
        const char* name;
        WORD vk;
    } keys[] = {{"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Down", VK_DOWN}, {"Up", VK_UP},
                {"Home", VK_HOME},     {"End", VK_END},       {"Tab", VK_TAB},   {"Space", VK_SPACE},
                {"F4", VK_F4}};
    for (const auto& key : keys)
        if (name == key.name) return key.vk;
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return static_cast<WORD>(name[0]);
    return 0;
}

// Brings the window that takes the keys forward; null when the window is not there.
HWND bring_forward(const std::wstring& title) {
    HWND top = find_window(title);
    if (!top) return nullptr;
    HWND target = input_window(top);
    SetForegroundWindow(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return target;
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

int show_window(const std::wstring& title, int seconds) {
    HWND top = nullptr;
    if (!wait_for(seconds, [&] { return (top = find_window(title)) != nullptr; })) {
        std::printf("no window titled \"%s\"\n", narrow(title).c_str());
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
    const bool alt = k.size() > 3 && k.compare(0, 3, "Alt") == 0;
    const WORD vk = virtual_key(alt ? k.substr(3) : k);
    if (!vk) return 2;
    if (!bring_forward(title)) return 1;
    press(vk, alt);
    return 0;
}

// Each UTF-16 unit as a key of its own (KEYEVENTF_UNICODE): the field gets the
// characters whatever the keyboard layout.
int type_text(const std::wstring& title, const std::wstring& text) {
    if (!bring_forward(title)) return 1;
    std::vector<INPUT> in;
    for (wchar_t c : text) {
        in.push_back(key_input(0, static_cast<WORD>(c), KEYEVENTF_UNICODE));
        in.push_back(key_input(0, static_cast<WORD>(c), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    return SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)) == in.size() ? 0 : 1;
}

// The control with the keyboard focus in the window's thread (the box's, while one is up).
HWND focused_control(HWND top) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

std::string accessible_name(HWND h) {
    CoInitialize(nullptr);
    std::string name;
    {
        const msaa::Accessible a(h);
        name = a.ok() ? a.name() : "(no accessible object)";
        if (a.ok() && name.empty()) name = "(no name)";
    }
    CoUninitialize();
    return name;
}

bool is_check_box(HWND h) {
    const LONG type = GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK;
    return class_of(h) == L"Button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                                        type == BS_AUTO3STATE);
}

// What the focused control holds: a list's current row, or the control's own text.
std::string focused_text(HWND h) {
    if (class_of(h) != WC_LISTVIEWW) return text_of(h);
    RemoteList remote(h);
    const int row = remote.ok() ? remote.focused() : -1;
    return row >= 0 ? remote.row(row) : std::string();
}

void describe_focus(HWND h) {
    std::printf("focus: %s name: %s\n", narrow(class_of(h)).c_str(), accessible_name(h).c_str());
    std::printf("%s: %s\n", class_of(h) == WC_LISTVIEWW ? "current" : "text", focused_text(h).c_str());
    if (is_check_box(h))
        std::printf("checked: %s\n", SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? "yes" : "no");
    std::fflush(stdout);
}

int print_focus(const std::wstring& title) {
    HWND top = find_window(title);
    if (!top) return 1;
    HWND h = focused_control(top);
    if (!h) {
        std::printf("focus: none\n");
        return 1;
    }
    describe_focus(h);
    return 0;
}

int wait_for_focus(const std::wstring& title, const std::wstring& cls, int seconds, const std::string& want,
                   bool check_text) {
    HWND h = nullptr;
    const bool found = wait_for(seconds, [&] {
        HWND top = find_window(title);
        h = top ? focused_control(top) : nullptr;
        return h && class_of(h) == cls && (!check_text || focused_text(h) == want);
    });
    if (h)
        describe_focus(h);
    else
        std::printf("focus: none\n");
    if (!found)
        std::printf("the focus is not on a %s%s\n", narrow(cls).c_str(),
                    check_text ? (" holding \"" + want + "\"").c_str() : "");
    return found ? 0 : 1;
}

int show_box(const std::wstring& title, int seconds, const std::wstring& caption) {
    HWND box = nullptr;
    const bool found = wait_for(seconds, [&] {
        HWND top = find_window(title);
        box = top ? find_box(top) : nullptr;
        return box && (caption.empty() || wide_text_of(box) == caption);
    });
    if (!box) {
        std::printf("no box is shown\n");
        return 1;
    }
    std::printf("dialog: %s\n", text_of(box).c_str());
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c)) std::printf("  %s: %s\n", narrow(class_of(c)).c_str(), text_of(c).c_str());
    if (!found) std::printf("no box captioned \"%s\"\n", narrow(caption).c_str());
    std::fflush(stdout);
    return found ? 0 : 1;
}

}  // namespace

// The arguments as Windows holds them, in UTF-16: main's argv would pass
// through the ANSI code page, which cannot hold every character to type.
int main() {
    int argc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wargv) return 2;
    const std::vector<std::wstring> arg(wargv, wargv + argc);
    LocalFree(wargv);
    auto number = [&](int i) { return std::atoi(narrow(arg[i]).c_str()); };
    if (argc == 2 && arg[1] == L"desktop") return check_desktop();
    if (argc < 3) return 2;
    const std::wstring& what = arg[1];
    const std::wstring& title = arg[2];
    if (what == L"window" && argc == 4) return show_window(title, number(3));
    if (what == L"rows" && argc == 5) return wait_for_row(title, narrow(arg[3]), number(4));
    if (what == L"key" && argc == 4) return press_key(title, narrow(arg[3]));
    if (what == L"type" && argc == 4) return type_text(title, arg[3]);
    if (what == L"focus" && argc == 3) return print_focus(title);
    if (what == L"focus" && (argc == 5 || argc == 6))
        return wait_for_focus(title, arg[3], number(4), argc == 6 ? narrow(arg[5]) : std::string(), argc == 6);
    if (what == L"dialog" && (argc == 4 || argc == 5)) return show_box(title, number(3), argc == 5 ? arg[4] : L"");
    if (what == L"gone" && argc == 4) return wait_for(number(3), [&] { return find_window(title) == nullptr; }) ? 0 : 1;
    return 2;
}
