#include "record.h"
#include "whois_text.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

namespace whois {

namespace {

using detail::lower;
using detail::trim;

int month_of(const std::string& name) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string l = lower(name);
    if (l.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (l.compare(0, 3, names[i]) == 0) return i + 1;
    return 0;
}

// Offsets of the zone names seen in replies; anything else leaves the value zone-less.
std::optional<int> zone_offset(const std::string& zone) {
    static const std::pair<const char*, int> zones[] = {
        {"z", 0},       {"utc", 0},     {"gmt", 0},     {"ut", 0},      {"bst", 60},   {"cet", 60},
        {"cest", 120},  {"eet", 120},   {"eest", 180},  {"msk", 180},   {"eat", 180},  {"jst", 540},
        {"kst", 540},   {"est", -300},  {"edt", -240},  {"cst", -360},  {"cdt", -300}, {"mst", -420},
        {"mdt", -360},  {"pst", -480},  {"pdt", -420},  {"clt", -240},  {"clst", -180}, {"nzst", 720},
        {"nzdt", 780},  {"aest", 600},  {"aedt", 660},
    };
    const std::string l = lower(zone);
    for (const auto& [name, minutes] : zones)
        if (l == name) return minutes;
    return std::nullopt;
}

// "+02:00", "-0400", "+0:00" (hours may be one digit).
std::optional<int> numeric_offset(const std::string& s) {
    static const std::regex re(R"(([+-])(\d{1,2}):?(\d{2}))");
    std::smatch m;
    if (!std::regex_match(s, m, re)) return std::nullopt;
    const int minutes = std::stoi(m[2]) * 60 + std::stoi(m[3]);
    if (minutes > 14 * 60) return std::nullopt;
    return m[1] == "-" ? -minutes : minutes;
}

int micro_of(const std::string& fraction) {
    std::string f = fraction.substr(0, 6);
    while (f.size() < 6) f += '0';
    return std::stoi(f);
}

bool valid(const DateTime& d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= days[d.month - 1] && d.hour <= 23 && d.minute <= 59 && d.second <= 60;
}

// The zone part after a time: "", "Z", "UTC", "+02:00", "-0400", "(GMT+0:00)".
bool apply_zone(std::string zone, DateTime& d) {
    zone.erase(0, zone.find_first_not_of(' '));
    if (zone.empty()) return true;
    if (zone.front() == '(' && zone.back() == ')') zone = zone.substr(1, zone.size() - 2);
    if (auto z = zone_offset(zone)) {
        d.offset_minutes = z;
        return true;
    }
    if (auto n = numeric_offset(zone)) {
        d.offset_minutes = n;
        return true;
    }
    const std::string l = lower(zone);
    if ((l.rfind("gmt", 0) == 0 || l.rfind("utc", 0) == 0) && l.size() > 3)
        if (auto n = numeric_offset(zone.substr(3))) {
            d.offset_minutes = n;
            return true;
        }
    // A zone name we do not know: the wall-clock time stands, without a zone.
    return zone.size() <= 5 && std::all_of(zone.begin(), zone.end(), [](unsigned char c) { return std::isalpha(c); });
}

constexpr size_t max_date_length = 64;

int full_year(int y, size_t digits) { return digits == 2 ? (y < 70 ? 2000 + y : 1900 + y) : y; }

// A time of day from groups h, h+1 and (when matched) h+2, then the zone in group z.
bool read_time(const std::smatch& m, size_t h, size_t z, DateTime& d) {
    d.hour = std::stoi(m[h]);
    d.minute = std::stoi(m[h + 1]);
    if (m[h + 2].matched) d.second = std::stoi(m[h + 2]);
    return !m[z].matched || apply_zone(m[z], d);
}

bool iso_layout(const std::smatch& m, DateTime& d) {
    d.year = std::stoi(m[1]);
    d.month = std::stoi(m[3]);
    d.day = std::stoi(m[4]);
    if (!m[5].matched) return true;
    if (m[8].matched) d.microsecond = micro_of(m[8]);
    return read_time(m, 5, 9, d);
}

bool compact_layout(const std::smatch& m, DateTime& d) {
    d.year = std::stoi(m[1]);
    d.month = std::stoi(m[2]);
    d.day = std::stoi(m[3]);
    return true;
}

bool day_first_layout(const std::smatch& m, DateTime& d) {
    d.day = std::stoi(m[1]);
    d.month = std::stoi(m[3]);
    d.year = std::stoi(m[4]);
    return true;
}

bool day_month_layout(const std::smatch& m, DateTime& d) {
    d.day = std::stoi(m[1]);
    d.month = month_of(m[2]);
    d.year = full_year(std::stoi(m[3]), m[3].length());
    return !m[4].matched || read_time(m, 4, 7, d);
}

bool month_day_layout(const std::smatch& m, DateTime& d) {
    d.month = month_of(m[1]);
    d.day = std::stoi(m[2]);
    d.year = std::stoi(m[7]);
    return !m[3].matched || read_time(m, 3, 6, d);
}

struct Layout {
    std::regex pattern;
    bool (*read)(const std::smatch&, DateTime&);  // false: a zone that is no zone
};

// The layouts seen in replies, tried in this order; the first that matches decides.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
    // 2013-10-23T18:42:52Z, 2017-07-07T17:24:23.746Z, 2012-05-16 09:28:56 -0400, 2008-10-20, 2005/05/30
    {std::regex(R"((\d{4})([-/.])(\d{1,2})\2(\d{1,2})(?:[T ](\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(.*))?)"),
     iso_layout},
    // 20180518 (registro.br, followed by a change number)
    {std::regex(R"((\d{4})(\d{2})(\d{2})(?:\s+#\d+)?)"), compact_layout},
    // 27/07/2000 (day first, AFNIC)
    {std::regex(R"((\d{1,2})([/-])(\d{1,2})\2(\d{4}))"), day_first_layout},
    // 14-Feb-1999, 05-Oct-1997 04:00:00 UTC, 29-APR-05, 24 Oct 1997 00:00:00, 17 April 2012, 18 Apr 2003 00:00 EAT
    {std::regex(R"((\d{1,2})[- ]([A-Za-z]{3,9})[- ](\d{4}|\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?(.*))?)"),
     day_month_layout},
    // Tue Oct 04 21:44:27 GMT 2005, Thu Aug 03 2006, May 22 2002
    {std::regex(
         R"((?:[A-Za-z]{3}\s+)?([A-Za-z]{3,9})\s+(\d{1,2})(?:\s+(\d{1,2}):(\d{2}):(\d{2})(?:\s+([A-Za-z]{1,5}))?)?\s+(\d{4}))"),
     month_day_layout},
    };
    return table;
}

}  // namespace

std::optional<DateTime> parse_date(std::string_view input) {
    std::string s(input);
    s.erase(0, s.find_first_not_of(" \t"));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '.')) s.pop_back();
    // The longest real layouts ("2017-07-07T17:24:23.746123456+05:30") are far shorter.
    // The bound is also what keeps std::regex, which recurses once per character, off a deep stack.
    if (s.size() > max_date_length) return std::nullopt;
    for (const auto& layout : layouts()) {
        std::smatch m;
        if (!std::regex_match(s, m, layout.pattern)) continue;
        DateTime d;
        if (!layout.read(m, d) || !valid(d)) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

}  // namespace whois
