#include "text.h"

#include <utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace text {

using utf8::sequence_at;

std::string printable(std::string_view s) {
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = sequence_at(s, i);
        if (!n) {
            out += replacement;
            ++i;
            continue;
        }
        const char32_t cp = utf8::code_point(s, i, n);
        if (cp >= '\t' && cp <= '\r') out += ' ';
        else if (utf8::is_control(cp)) out += replacement;
        else if (!utf8::is_bidi_control(cp)) out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string two_place(double value) {
    // printf rounds the exact binary value, ties to even.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    }
    return s;
}

double round2(double value) { return std::stod(two_place(value)); }

std::string shortest(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string scientific(buf, r.ptr);
    const auto e = scientific.find('e');
    if (!std::isfinite(value) || e == std::string::npos) return scientific;
    // The classic rule: positional from 1e-4 up to 1e16, an exponent outside.
    const int exponent = std::stoi(scientific.substr(e + 1));
    if (exponent < -4 || exponent >= 16) return scientific;
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string joined(const std::vector<std::string>& lines, std::string_view end) {
    std::string out;
    for (const auto& line : lines) (out += printable(line)) += end;
    return out;
}

}  // namespace text

namespace tools {

double mean(const std::vector<double>& numbers) {
    double sum = 0.0;
    for (double n : numbers) sum += n;
    return sum / static_cast<double>(numbers.size());
}

}  // namespace tools
