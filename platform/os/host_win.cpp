#include "host.h"

#include "wide.h"

#include <windows.h>

namespace os {

// gethostname() answers in the ANSI code page: "Jürgen-PC" would not be UTF-8.
std::optional<std::string> host_name() {
    DWORD n = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
    if (n == 0) return std::nullopt;
    std::wstring name(n, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &n) || n == 0) return std::nullopt;
    name.resize(n);
    return from_wide(name);
}

const char* user_agent_system() { return "Windows NT 10.0; Win64; x64"; }

}  // namespace os
