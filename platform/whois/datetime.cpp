#include "record.h"
#include "whois_text.h"

#include <date/date.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace whois {

namespace {

using detail::lower;

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool letters(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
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
std::optional<int> numeric_offset(std::string_view s) {
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
    std::string hhmm(s.substr(1));
    if (const auto colon = hhmm.find(':'); colon != std::string::npos) {
        if (colon + 3 != hhmm.size()) return std::nullopt;
        hhmm.erase(colon, 1);
    }
    if (hhmm.size() < 3 || hhmm.size() > 4 || !digits(hhmm)) return std::nullopt;
    const int minutes = std::stoi(hhmm.substr(0, hhmm.size() - 2)) * 60 + std::stoi(hhmm.substr(hhmm.size() - 2));
    if (minutes > 14 * 60) return std::nullopt;
    return s[0] == '-' ? -minutes : minutes;
}

bool valid(const DateTime& d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= days[d.month - 1] && d.hour <= 23 && d.minute <= 59 && d.second <= 60;
}

// The zone part after a time: "", "Z", "UTC", "+02:00", "-0400", "(GMT+0:00)". date.h's %z
// takes only some of these offsets and %Z any word, so the replies' forms are read here.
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
    return zone.size() <= 5 && letters(zone);
}

// A fraction of a second after "." or ",", kept to the microsecond (date.h reads one
// only after the point).
void read_fraction(std::string_view& rest, DateTime& d) {
    if (rest.size() < 2 || (rest[0] != '.' && rest[0] != ',') || !std::isdigit(static_cast<unsigned char>(rest[1])))
        return;
    size_t end = 1;
    while (end < rest.size() && end <= 9 && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
    std::string micro(rest.substr(1, end - 1));
    micro.resize(6, '0');
    d.microsecond = std::stoi(micro);
    rest.remove_prefix(end);
}

// registro.br follows the day with its change number: "20180518 #123".
bool change_number(std::string_view rest) {
    if (rest.empty()) return true;
    const size_t hash = rest.find_first_not_of(" \t\n\v\f\r");
    return hash != 0 && hash != std::string_view::npos && rest.size() > hash + 1 && rest[hash] == '#' &&
           digits(rest.substr(hash + 1));
}

constexpr size_t max_date_length = 64;

int full_year(int two_digits) { return two_digits < 70 ? 2000 + two_digits : 1900 + two_digits; }

struct Reading {
    // Unchecked: year_month_day and local_time would refuse Feb 29 of any year and a
    // leap second, which the layouts take.
    date::fields<std::chrono::seconds> fields;
    std::string zone;  // what %Z read
    size_t end = 0;    // where reading stopped
};

std::optional<Reading> read(const std::string& text, const std::string& format) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());  // white space as the C locale has it, whatever the program set
    Reading r;
    date::from_stream(in, format.c_str(), r.fields, &r.zone, nullptr);
    if (in.fail()) return std::nullopt;
    r.end = in.eof() ? text.size() : static_cast<size_t>(in.tellg());
    return r;
}

// date.h reads a number short of its width or with a sign, lets a blank stand for any
// white space or none, and %Z for any word; the layouts want each field in full (a
// width given in the format is the exact count of digits), one space and a zone name.
bool holds(std::string_view field, std::string_view text) {
    if (field == " ") return text == " ";
    if (field.size() == 1 || field == "%b") return true;
    if (field == "%Z") return text.size() <= 5 && letters(text);
    const size_t width = field.size() == 3 ? static_cast<size_t>(field[1] - '0') : 0;
    return digits(text) && (width == 0 || text.size() == width);
}

// Replies write "Sept", "Juli", "Octobre": a month is known by its first three letters,
// where date.h knows only those and the English name.
void cut_month(std::string& text, size_t at) {
    size_t end = at;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    if (end - at > 3 && end - at <= 9) text.erase(at + 3, end - at - 3);
}

// Reads text by format one field more each time, so that each field's text can be held
// to the layout; the last reading is the whole format's.
std::optional<Reading> read_layout(std::string& text, std::string_view format) {
    std::optional<Reading> r = Reading{};
    for (size_t at = 0; at < format.size();) {
        // A field is "%", maybe a width, and a letter; anything else stands for itself.
        const size_t next = format[at] == '%' ? format.find_first_not_of("0123456789", at + 1) + 1 : at + 1;
        const std::string_view field = format.substr(at, next - at);
        const size_t from = r->end;
        if (field == "%b") cut_month(text, from);
        // date.h converts seconds it failed to read, uninitialised, before it looks at
        // the failure: where no digit stands, %S is not asked to read.
        if (field.ends_with('S') && (from == text.size() || !std::isdigit(static_cast<unsigned char>(text[from]))))
            return std::nullopt;
        r = read(text, std::string(format.substr(0, next)));
        if (!r || !holds(field, std::string_view(text).substr(from, r->end - from))) return std::nullopt;
        at = next;
    }
    return r;
}

// What may follow the day in a layout.
enum class Then { nothing, change_number, time, time_and_fraction };

struct Layout {
    const char* format;
    Then then;
    bool words = false;  // apart by any white space, after a weekday maybe
};

// The layouts seen in replies; the first that reads the whole text decides.
constexpr Layout layouts[] = {
    // 2013-10-23T18:42:52Z, 2017-07-07T17:24:23.746Z, 2012-05-16 09:28:56 -0400, 2008-10-20, 2005/05/30
    {"%4Y-%m-%d", Then::time_and_fraction},
    {"%4Y/%m/%d", Then::time_and_fraction},
    {"%4Y.%m.%d", Then::time_and_fraction},
    // 20180518 (registro.br)
    {"%4Y%2m%2d", Then::change_number},
    // 27/07/2000 (day first, AFNIC)
    {"%d/%m/%4Y", Then::nothing},
    {"%d-%m-%4Y", Then::nothing},
    // 14-Feb-1999, 05-Oct-1997 04:00:00 UTC, 29-APR-05, 24 Oct 1997 00:00:00, 17 April 2012, 18 Apr 2003 00:00 EAT
    {"%d-%b-%4Y", Then::time},
    {"%d %b %4Y", Then::time},
    {"%d-%b %4Y", Then::time},
    {"%d %b-%4Y", Then::time},
    {"%d-%b-%2y", Then::time},
    {"%d %b %2y", Then::time},
    {"%d-%b %2y", Then::time},
    {"%d %b-%2y", Then::time},
    // Tue Oct 04 21:44:27 GMT 2005, Thu Aug 03 2006, May 22 2002
    {"%b %d %H:%2M:%2S %Z %4Y", Then::nothing, true},
    {"%b %d %H:%2M:%2S %4Y", Then::nothing, true},
    {"%b %d %4Y", Then::nothing, true},
};

// The time of day after a day, then its zone.
constexpr const char* times[] = {"T%H:%2M:%2S", " %H:%2M:%2S", "T%H:%2M", " %H:%2M"};

void take_time(const date::fields<std::chrono::seconds>& f, DateTime& d) {
    d.hour = static_cast<int>(f.tod.hours().count());
    d.minute = static_cast<int>(f.tod.minutes().count());
    d.second = static_cast<int>(f.tod.seconds().count());
}

bool read_time(std::string_view rest, bool fraction, DateTime& d) {
    if (rest.empty()) return true;
    for (const std::string_view format : times) {
        std::string text(rest);
        const auto r = read_layout(text, format);
        if (!r) continue;
        take_time(r->fields, d);
        std::string_view zone = std::string_view(text).substr(r->end);
        if (fraction && format.ends_with('S')) read_fraction(zone, d);
        return apply_zone(std::string(zone), d);
    }
    return false;
}

// "Tue  Oct  4 ...": words one space apart, and no weekday, which date.h would hold
// against the date.
std::string words_of(std::string_view s) {
    std::string out;
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    if (out.size() > 4 && letters(std::string_view(out).substr(0, 3)) && out[3] == ' ' &&
        std::isalpha(static_cast<unsigned char>(out[4])))
        out.erase(0, 4);
    return out;
}

std::optional<DateTime> read_as(const Layout& layout, const std::string& s) {
    std::string text = layout.words ? words_of(s) : s;
    const auto r = read_layout(text, layout.format);
    if (!r) return std::nullopt;
    const auto& ymd = r->fields.ymd;
    DateTime d;
    d.year = static_cast<int>(ymd.year());
    // date.h turns two-digit years at 69, the replies at 70.
    if (std::string_view(layout.format).ends_with("%2y")) d.year = full_year(d.year % 100);
    d.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    d.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    take_time(r->fields, d);
    const std::string_view rest = std::string_view(text).substr(r->end);
    bool whole = rest.empty();
    switch (layout.then) {
    case Then::nothing: break;
    case Then::change_number: whole = change_number(rest); break;
    case Then::time: whole = read_time(rest, false, d); break;
    case Then::time_and_fraction: whole = read_time(rest, true, d); break;
    }
    if (!whole || (!r->zone.empty() && !apply_zone(r->zone, d))) return std::nullopt;
    return d;
}

}  // namespace

std::optional<DateTime> parse_date(std::string_view input) {
    std::string s(input);
    s.erase(0, s.find_first_not_of(" \t"));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '.')) s.pop_back();
    // The longest real layouts ("2017-07-07T17:24:23.746123456+05:30") are far shorter.
    if (s.size() > max_date_length) return std::nullopt;
    for (const auto& layout : layouts)
        if (auto d = read_as(layout, s)) return valid(*d) ? d : std::nullopt;
    return std::nullopt;
}

}  // namespace whois
