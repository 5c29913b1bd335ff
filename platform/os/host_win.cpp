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

}  // namespace os
