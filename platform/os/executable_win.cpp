#include "executable.h"

#include <windows.h>

#include <string>

namespace os {

std::filesystem::path executable_path() {
    // A path may be longer than MAX_PATH; a full buffer means the name was cut.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) {
            name.resize(n);
            return std::filesystem::path(name);
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

}  // namespace os
