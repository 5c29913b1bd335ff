/*
 * Turns a UTF-8 domain name into its ASCII form in one pass. ascii_domain() widens, lowercases and
 * normalises the whole name, then cuts it at the dots; ascii_label() checks each label and passes
 * those with non-ASCII characters to punycode(). The order matters, because ascii_label() refuses
 * ASCII capitals and expects normalised text. One bad label refuses the whole name.
 */
#include "names.h"

#include "wide.h"

#include <windows.h>

#include <cstdint>

namespace os {

namespace {

// RFC 3492's encoding of one label's code points (after "xn--").
std::string punycode(const std::u32string& in) {
    // These parameters are fixed by RFC 3492; another value would give names that no other decoder
    // reads back.
    constexpr uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    const auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    // Sets the bias for the next number from the size of the last delta, so that numbers of
    // similar size take few digits. The first delta is damped much harder, as it carries the jump
    // up from ASCII.
    const auto adapt = [&](uint64_t delta, uint64_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return static_cast<uint32_t>(k + (base - tmin + 1) * delta / (delta + skew));
    };
    std::string out;
    for (char32_t c : in)
        if (c < 0x80) out += static_cast<char>(c);
    const size_t basic = out.size();
    size_t handled = basic;
    // The hyphen parts the literal ASCII characters from the encoded digits, and is left out when
    // there are none.
    if (basic > 0) out += '-';
    uint32_t n = 0x80, bias = 72;
    uint64_t delta = 0;
    while (handled < in.size()) {
        uint32_t m = UINT32_MAX;
        for (char32_t c : in)
            if (c >= n && c < m) m = c;
        // Delta counts the steps a decoder takes through each code point and insert position. For
        // "faß", m is 0xDF and two characters are handled, so it grows by (0xDF - 0x80) * 3 = 285;
        // the smaller f and a then make it 287.
        delta += static_cast<uint64_t>(m - n) * (handled + 1);
        n = m;
        for (char32_t c : in) {
            if (c < n) ++delta;
            if (c != n) continue;
            uint64_t q = delta;
            for (uint32_t k = base;; k += base) {
                // The threshold is held between tmin and tmax. For 287 with bias 72 it is 1, 1 and
                // 26, which gives the digits 7, 8 and 0, written "hia"; the label becomes
                // "fa-hia".
                const uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
                if (q < t) break;
                out += digit(static_cast<uint32_t>(t + (q - t) % (base - t)));
                q = (q - t) / (base - t);
            }
            out += digit(static_cast<uint32_t>(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

// A letter, a digit or a combining mark: what a name's label may hold.
bool name_character(const wchar_t* c, int units) {
    // One type word is written for each UTF-16 unit, so a surrogate pair fills both places.
    WORD type1[2] = {0, 0}, type3[2] = {0, 0};
    if (!GetStringTypeW(CT_CTYPE1, c, units, type1) || !GetStringTypeW(CT_CTYPE3, c, units, type3)) return false;
    return (type1[0] & (C1_ALPHA | C1_DIGIT)) || (type3[0] & C3_NONSPACING);
}

std::optional<std::string> ascii_label(const std::wstring& label) {
    if (label.empty() || label.front() == L'-' || label.back() == L'-') return std::nullopt;
    std::u32string points;
    bool plain = true;
    for (size_t i = 0; i < label.size(); ++i) {
        const wchar_t c = label[i];
        if (c < 0x80) {
            const bool ldh = (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-';
            if (!ldh) return std::nullopt;
            points += static_cast<char32_t>(c);
            continue;
        }
        plain = false;
        int units = 1;
        char32_t point = c;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < label.size() && label[i + 1] >= 0xDC00 && label[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D800 DF48 gives 0x10000 + 0 + 0x348 = 0x10348. The loop then
            // skips the second unit; a surrogate without its partner refuses the label.
            point = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (label[i + 1] - 0xDC00);
            units = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (!name_character(&label[i], units)) return std::nullopt;
        points += point;
        i += static_cast<size_t>(units - 1);
    }
    std::string out;
    if (plain) {
        for (char32_t c : points) out += static_cast<char>(c);
    } else {
        out = "xn--" + punycode(points);
    }
    // DNS allows 63 bytes in a label, and the "xn--" prefix counts towards them.
    if (out.size() > 63) return std::nullopt;
    return out;
}

}  // namespace

// IdnToAscii follows IDNA2003, which maps "ß" to "ss" and so asks for another
// registration; Windows has no non-transitional call before its ICU, which Wine
// lacks. The mapping here is UTS 46's in short: lower case, then NFKC, which keep
// ß, ς and the joiners as they are; the encoding is RFC 3492's.
std::optional<std::string> ascii_domain(const std::string& utf8) {
    const std::wstring wide = to_wide(utf8);
    if (wide.empty()) return std::nullopt;
    const int wide_len = static_cast<int>(wide.size());
    const int lower_len = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, nullptr, 0,
                                        nullptr, nullptr, 0);
    if (lower_len <= 0) return std::nullopt;
    std::wstring lower(static_cast<size_t>(lower_len), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), wide_len, lower.data(), lower_len, nullptr,
                  nullptr, 0);
    int norm_len = NormalizeString(NormalizationKC, lower.data(), lower_len, nullptr, 0);
    if (norm_len <= 0) return std::nullopt;
    std::wstring norm(static_cast<size_t>(norm_len), L'\0');
    // The first call only estimates the length; this one returns the real one, to which the buffer
    // is cut.
    norm_len = NormalizeString(NormalizationKC, lower.data(), lower_len, norm.data(), norm_len);
    if (norm_len <= 0) return std::nullopt;
    norm.resize(static_cast<size_t>(norm_len));

    std::string out;
    std::wstring label;
    const auto flush = [&]() -> bool {
        const auto a = ascii_label(label);
        if (!a) return false;
        if (!out.empty()) out += '.';
        out += *a;
        label.clear();
        return true;
    };
    // Splitting comes after the normalisation because NFKC can itself produce a dot, as it does
    // from U+FF0E.
    for (wchar_t c : norm) {
        // The ideographic full stop and its kin separate labels as "." does.
        if (c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
            if (!flush()) return std::nullopt;
        } else {
            label += c;
        }
    }
    // The last label has no separator after it and is flushed here. A trailing dot leaves it
    // empty, which refuses the name.
    if (!flush() || out.size() > 253) return std::nullopt;
    return out;
}

}  // namespace os
