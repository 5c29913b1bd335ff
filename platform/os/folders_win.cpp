#include "folders.h"

#include "wide.h"

#include <shlobj.h>
#include <windows.h>

namespace os {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = from_wide(path);
    CoTaskMemFree(path);
    return out;
}

// An environment variable as UTF-8; empty when it is not set.
std::string environment(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1) return {};
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), n));
    return from_wide(value);
}

// What the user's session says first (a moved profile, the tests' own), then the shell.
std::string session_folder(const wchar_t* variable, REFKNOWNFOLDERID id) {
    if (auto p = environment(variable); !p.empty()) return p;
    return known_folder(id);
}

std::string program_folder(const std::string& base) { return base.empty() ? base : base + "\\Tessivo"; }

}  // namespace

std::string home_folder() { return session_folder(L"USERPROFILE", FOLDERID_Profile); }

std::string settings_folder(const std::string& home) { return home + "\\appdata\\Roaming"; }

std::string config_folder(const std::string&) { return program_folder(session_folder(L"APPDATA", FOLDERID_RoamingAppData)); }

std::string cache_folder(const std::string&) {
    return program_folder(session_folder(L"LOCALAPPDATA", FOLDERID_LocalAppData));
}

std::string token_key_file(const std::string&) { return {}; }

std::string downloads_folder(const std::string&) { return known_folder(FOLDERID_Downloads); }

void keep_to_owner(const std::string&) {}

}  // namespace os
