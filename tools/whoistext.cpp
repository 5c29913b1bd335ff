// How a WHOIS lookup is made and how its record reads.
#include "whoistext.h"

#include "labels.h"
#include "messages.h"

#include <tr.h>
#include <utf8.h>

#include <cstdio>

namespace tools::whois {

namespace {

// A date-time in ISO 8601: the record's text with a T between day and time.
std::string iso_date(const ::whois::DateTime& d) {
    std::string s = date(d);
    // Index 10 is the blank that date() puts after a four-digit year, month and day, so this
    // depends on that layout: "2024-05-01 12:00:00" becomes "2024-05-01T12:00:00".
    s[10] = 'T';
    return s;
}

// The JSON counterpart of value(): text stays text, a date becomes ISO text and a list becomes an
// array of both. An empty value would come out as an empty array, but run() skips those before
// calling.
nlohmann::ordered_json named(const ::whois::Value& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* d = std::get_if<::whois::DateTime>(&v)) return iso_date(*d);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (const auto* items = std::get_if<std::vector<::whois::Item>>(&v))
        for (const auto& item : *items)
            list.push_back(std::holds_alternative<std::string>(item) ? std::get<std::string>(item)
                                                                      : iso_date(std::get<::whois::DateTime>(item)));
    return list;
}

}  // namespace

std::string date(const ::whois::DateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    std::string out = buf;
    // Zero microseconds are left out; otherwise the six padded digits keep the fraction right,
    // 1500 giving ".001500".
    if (d.microsecond) {
        std::snprintf(buf, sizeof buf, ".%06d", d.microsecond);
        out += buf;
    }
    // Tests whether an offset is present, not whether it is nonzero: an offset of 0 prints
    // "+00:00", a missing one nothing. The sign is taken apart from the hours so that -30 reads
    // "-00:30".
    if (d.offset_minutes) {
        const int m = *d.offset_minutes;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
        out += buf;
    }
    return out;
}

std::string quoted(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    // Double quotes are used only for text that holds a single quote and no double one, so "it's"
    // needs no escape.
    const char q = has_single && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    for (size_t i = 0; i < text.size();) {
        // A byte that is not UTF-8 stays as it is here, and becomes U+FFFD where it is shown.
        const size_t valid = utf8::sequence_at(text, i), n = valid ? valid : 1;
        const char32_t c = valid ? utf8::code_point(text, i, n) : 0xFFFD;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Reached only when the text holds both kinds of quote: q is then the single one, and
            // each single quote gets a backslash.
            if (c == static_cast<unsigned char>(q)) {
                out += '\\';
                out += q;
            } else if (utf8::is_control(c)) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out.append(text, i, n);
            }
        }
        i += n;
    }
    return out + q;
}

// Text standing alone is returned bare, while text inside a list is quoted. An empty value gives
// an empty string, which lines() never asks for.
std::string value(const ::whois::Value& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* d = std::get_if<::whois::DateTime>(&v)) return date(*d);
    if (const auto* list = std::get_if<std::vector<::whois::Item>>(&v)) {
        std::string out = "[";
        for (size_t i = 0; i < list->size(); ++i) {
            if (i) out += ", ";
            const auto& item = (*list)[i];
            // The quotes keep a comma inside an item from reading as the separator between two
            // items; dates hold no comma and stay bare.
            out += std::holds_alternative<std::string>(item) ? quoted(std::get<std::string>(item))
                                                              : date(std::get<::whois::DateTime>(item));
        }
        return out + "]";
    }
    return {};
}

std::vector<std::string> lines(const ::whois::Record& record) {
    std::vector<std::string> out;
    // Walks the fixed list of names, not the record, so the lines come in that list's order and a
    // field outside it is not shown.
    for (const char* field : ::whois::field_names) {
        const auto it = record.find(field);
        if (it == record.end() || std::holds_alternative<std::monostate>(it->second)) continue;
        out.push_back(labelled(translate(field), value(it->second)));
    }
    return out;
}

::whois::LookupConfig lookup_config(const Context& context) {
    ::whois::LookupConfig c;
    c.rdap.bootstrap_base = context.rdap_bootstrap;
    // A base that is set ends in a slash from here on; an empty one stays empty.
    if (!c.rdap.bootstrap_base.empty() && c.rdap.bootstrap_base.back() != '/') c.rdap.bootstrap_base += '/';
    c.rdap.cache_dir = context.rdap_cache;
    c.rdap.http = http_options(context, Service::rdap);
    c.total_seconds = context.limits.whois_budget_seconds;
    // A server setting that does not parse leaves the default already in the config.
    if (auto iana = ::whois::parse_server(context.whois_server)) c.port43.iana = *iana;
    c.port43.tld_servers = ::whois::default_tld_servers();
    c.port43.connect_timeout = context.connect_timeout;
    c.port43.total_timeout = context.stall_timeout;
    c.port43.allow_private = context.whois_private;
    c.rdap.allow_private = context.whois_private;
    // The fakes that stand in for registries listen on ports of their own.
    c.port43.any_referral_port = context.whois_private;
    // A borrowed pointer: the context must keep its flag alive for as long as a lookup uses this
    // config.
    c.port43.cancel = context.cancel.get();
    return c;
}

Outcome run(const Context& context, const std::string& query, const Progress&) {
    Outcome out;
    ::whois::Record record;
    // Any exception from the lookup or from building the lines ends in the same general message,
    // its own text dropped.
    try {
        record = ::whois::lookup(query, lookup_config(context));
        out.lines = lines(record);
    } catch (const std::exception&) {
        out.failure = _(messages::unable_to_query);
        return out;
    }
    // A record without a single field to show counts as a failure, not as an empty success.
    if (out.lines.empty()) {
        out.failure = _(messages::nothing_found);
        return out;
    }
    // Skips the same fields as lines(), so the JSON and the list cover the same ones; the keys
    // here are the untranslated names.
    for (const char* field : ::whois::field_names) {
        const auto it = record.find(field);
        if (it == record.end() || std::holds_alternative<std::monostate>(it->second)) continue;
        out.fields[field] = named(it->second);
    }
    return out;
}

}  // namespace tools::whois
