/*
 * Turns numbers and outside text into the form the reports show, and reads values back out of a
 * filled-in pattern. round2 parses the text of two_place, so a rounded number and its printed form
 * agree, and joined passes each line through printable before adding the ending. Nothing here
 * keeps state between calls.
 */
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
            // Skips one byte only, so that a valid sequence starting right after the bad byte is
            // still found.
            ++i;
            continue;
        }
        const char32_t cp = utf8::code_point(s, i, n);
        // Tested before the control check, which would otherwise turn tabs and line breaks into
        // U+FFFD.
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
    // inf and nan have no point and pass unchanged.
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
    // 40 arrives as 4e+01, exponent 1, and is written again as 40, then 40.0; 1e16 stays 1e+16.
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

std::optional<std::vector<std::string>> values_in(std::string_view pattern, std::string_view text) {
    std::vector<std::string_view> pieces;  // the literal text around the placeholders
    for (size_t at = 0;;) {
        const size_t p = pattern.find("%s", at);
        pieces.push_back(pattern.substr(at, p == std::string_view::npos ? std::string_view::npos : p - at));
        if (p == std::string_view::npos) break;
        at = p + 2;
    }
    if (text.substr(0, pieces.front().size()) != pieces.front()) return std::nullopt;
    size_t at = pieces.front().size();
    std::vector<std::string> out;
    for (size_t k = 1; k < pieces.size(); ++k) {
        const std::string_view piece = pieces[k];
        size_t end;
        // The size check keeps prefix and ending from sharing characters: "aba" does not fit
        // "ab%sba", since 2 + 2 exceeds 3.
        if (k + 1 == pieces.size()) {
            // The last piece ends the text.
            if (text.size() < at + piece.size() || text.substr(text.size() - piece.size()) != piece)
                return std::nullopt;
            end = text.size() - piece.size();
        } else {
            // Between adjacent placeholders the piece is empty and so is the value: "%s%s" gives
            // the whole text to the second.
            end = piece.empty() ? at : text.find(piece, at);
            if (end == std::string_view::npos) return std::nullopt;
        }
        out.emplace_back(text.substr(at, end - at));
        at = end + piece.size();
    }
    // Without a placeholder only the start has been compared, so longer text is refused here.
    if (pieces.size() == 1 && at != text.size()) return std::nullopt;
    return out;
}

}  // namespace text

namespace tools {

// An empty list would divide zero by zero; the ping's run returns before calling this when no
// attempt succeeded.
double mean(const std::vector<double>& numbers) {
    double sum = 0.0;
    for (double n : numbers) sum += n;
    return sum / static_cast<double>(numbers.size());
}

}  // namespace tools
