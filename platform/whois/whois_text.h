/*
 * Lower-casing and whitespace trimming that return new strings.
 */
#pragma once

// Small text helpers of the WHOIS client.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace whois::detail {

inline std::string lower(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

inline std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Empty or all-blank input ends here, so the next search always finds something.
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

}  // namespace whois::detail
