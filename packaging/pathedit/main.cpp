// tessivo-path: the installer's PATH edit. NSIS strings end at 1024 characters
// and a longer PATH would be read as empty; this reads and writes the system
// PATH whole, keeps its registry type, and changes one whole entry only.
//   tessivo-path check FOLDER    may FOLDER go on the PATH?
//   tessivo-path add FOLDER      appends it unless an entry names it already
//   tessivo-path remove FOLDER   removes the last entry that names it
// Exit status: 0 done, 1 failed, 2 refused, 3 nothing to do (already there /
// not there). The reason, when there is one, is printed on the standard output.
#include "pathlist.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t* const env_key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

int say(int status, const std::wstring& why) {
    // Plain ASCII reaches every reader (nsExec reads the output in the ANSI code page).
    std::string out;
    for (wchar_t c : why) out += c < 128 ? static_cast<char>(c) : '?';
    std::fputs((out + "\n").c_str(), stdout);
    std::fflush(stdout);
    return status;
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    std::wstring out;
    if (SHGetKnownFolderPath(id, 0, nullptr, &p) == S_OK) out = p;
    CoTaskMemFree(p);
    return out;
}

std::wstring expanded(const std::wstring& s) {
    const DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
    if (n == 0) return s;
    std::wstring out(n, L'\0');
    ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
    out.resize(n - 1);
    return out;
}

std::wstring full_path(const std::wstring& s) {
    const DWORD n = GetFullPathNameW(s.c_str(), 0, nullptr, nullptr);
    if (n == 0) return s;
    std::wstring out(n, L'\0');
    const DWORD got = GetFullPathNameW(s.c_str(), n, out.data(), nullptr);
    out.resize(got);
    return out;
}

// Only a folder that takes an administrator to change goes on every user's PATH:
// one that any user may write would let them plant programs there.
std::wstring refusal(const std::wstring& folder) {
    std::wstring why = pathlist::refusal(folder);
    if (!why.empty()) return why;
    const std::wstring full = full_path(folder);
    for (const auto* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesX86}) {
        const std::wstring root = known_folder(*id);
        if (!root.empty() && pathlist::inside(full, root)) return L"";
    }
    return L"the folder is not under Program Files, where only an administrator may add programs";
}

struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h) RegCloseKey(h);
    }
};

int edit(bool add, const std::wstring& folder) {
    Key key;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, env_key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key.h);
    if (rc != ERROR_SUCCESS) return say(1, L"the system environment cannot be opened for writing (error " + std::to_wstring(rc) + L")");
    DWORD type = REG_EXPAND_SZ, size = 0;
    std::wstring path;
    rc = RegQueryValueExW(key.h, L"Path", nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) return say(1, L"the PATH is not held as text");
        std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(key.h, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        if (rc != ERROR_SUCCESS) return say(1, L"the PATH cannot be read (error " + std::to_wstring(rc) + L")");
        path.assign(buf.data());  // up to its terminator, whether the value holds one or not
    } else if (rc != ERROR_FILE_NOT_FOUND) {
        return say(1, L"the PATH cannot be read (error " + std::to_wstring(rc) + L")");
    }
    const auto changed = add ? pathlist::with(path, folder, expanded) : pathlist::without(path, folder);
    if (!changed) return say(3, add ? L"the folder is already on the PATH" : L"the folder is not on the PATH");
    rc = RegSetValueExW(key.h, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed->c_str()),
                        static_cast<DWORD>((changed->size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return say(1, L"the PATH cannot be written (error " + std::to_wstring(rc) + L")");
    // Running programs (Explorer, new command prompts) read the environment again.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return say(2, L"usage: tessivo-path check|add|remove FOLDER");
    const std::wstring verb = argv[1], folder = argv[2];
    if (verb == L"remove") return edit(false, folder);
    if (verb != L"check" && verb != L"add") return say(2, L"usage: tessivo-path check|add|remove FOLDER");
    if (const std::wstring why = refusal(folder); !why.empty()) return say(2, why);
    return verb == L"add" ? edit(true, folder) : 0;
}
