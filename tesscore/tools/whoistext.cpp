/*
 * Turns a whois record into labelled text lines. lines() walks the known fields and passes each
 * one present to value(), which prints a text as it is, a date through date(), and a list in
 * brackets with its texts quoted.
 */
#include "whoistext.h"

#include "../mywin.h"

#include <cstdio>

namespace whoistext {

std::string date(const whois::DateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    std::string out = buf;
    // Zero microseconds are left out altogether; 1500 prints as ".001500", padded to six digits.
    if (d.microsecond) {
        std::snprintf(buf, sizeof buf, ".%06d", d.microsecond);
        out += buf;
    }
    // An offset of zero still prints "+00:00"; only an absent one prints nothing. The sign is
    // written separately and the parts taken from the absolute value, so -330 gives "-05:30" and
    // -30 keeps its minus as "-00:30".
    if (d.offset_minutes) {
        const int m = *d.offset_minutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
        out += buf;
    }
    return out;
}

std::string quoted(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    // Double quotes are used only when the text has a single quote and no double one: it's becomes
    // "it's". With both present, single quotes are used and the inner ones escaped.
    const char q = has_single && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The C1 controls U+0080..U+009F (C2 80..C2 9F) are escaped like the C0 ones.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            char buf[8];
            // The increment consumes the second byte as well. That byte equals the code point, so
            // C2 85 prints as \x85.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[++i]));
            out += buf;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c == static_cast<unsigned char>(q)) {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                // Other bytes from 0x80 up pass through unchanged, which keeps multi-byte
                // characters whole.
                out += static_cast<char>(c);
            }
        }
    }
    return out + q;
}

std::string value(const whois::Value& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* d = std::get_if<whois::DateTime>(&v)) return date(*d);
    if (const auto* list = std::get_if<std::vector<whois::Item>>(&v)) {
        std::string out = "[";
        for (size_t i = 0; i < list->size(); ++i) {
            if (i) out += ", ";
            const auto& item = (*list)[i];
            out += std::holds_alternative<std::string>(item) ? quoted(std::get<std::string>(item))
                                                              : date(std::get<whois::DateTime>(item));
        }
        return out + "]";
    }
    return {};
}

std::vector<std::string> lines(const whois::Record& record) {
    std::vector<std::string> out;
    // The order of field_names sets the order of the lines, and a record entry not named there is
    // not shown.
    for (const char* field : whois::field_names) {
        const auto it = record.find(field);
        // Fields that are absent or hold no value get no line, not even a label.
        if (it == record.end() || std::holds_alternative<std::monostate>(it->second)) continue;
        out.push_back(translate(field) + ": " + value(it->second));
    }
    return out;
}

}  // namespace whoistext
