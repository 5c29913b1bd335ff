/*
 * Runs one tool per call and packs its result into a Report in up to three shapes: display lines,
 * ordered JSON fields and, for speedtest and ping, a CSV header with its row. A Report starts with
 * ok false, so a path that returns early needs only an error text, and success sets ok explicitly.
 * Missing values become null in JSON and an empty cell in CSV, which keeps header and row the same
 * width. The functions share no state.
 */
#include "report.h"

#include <geo.h>
#include <ipreport.h>
#include <messages.h>
#include <ping.h>
#include <speedreport.h>
#include <text.h>
#include <whoistext.h>

#include <cstdio>

namespace cli {

namespace {

nlohmann::ordered_json or_null(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The window's two-place figure, as a number.
std::string csv_number(double v) { return text::two_place(v); }

// Newlines go between lines only, so {"a", "b"} gives "a\nb" with no trailing break.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// The message must not be null, since it is copied into a std::string; callers test the pointer or
// pass a constant.
Report failed(const char* message) {
    Report r;
    r.error = message;
    return r;
}

// A WHOIS date-time in ISO 8601: the record's text with a T between day and time.
std::string iso_date(const whois::DateTime& d) {
    // Index 10 is the character after a ten-character day, so "2024-05-01 12:30:00" becomes
    // "2024-05-01T12:30:00". The text must be longer than ten characters.
    std::string s = whoistext::date(d);
    s[10] = 'T';
    return s;
}

// Text stays a string, a date becomes ISO text and a list becomes an array that may mix both.
// Whatever else the variant holds yields an empty array, so whois() filters out monostate before
// calling.
nlohmann::ordered_json whois_value(const whois::Value& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return *t;
    if (const auto* d = std::get_if<whois::DateTime>(&v)) return iso_date(*d);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (const auto* items = std::get_if<std::vector<whois::Item>>(&v))
        for (const auto& item : *items)
            list.push_back(std::holds_alternative<std::string>(item) ? std::get<std::string>(item)
                                                                      : iso_date(std::get<whois::DateTime>(item)));
    return list;
}

}  // namespace

Report ip(const Progress& progress) {
    const auto report = ipreport::report(progress);
    Report r;
    r.lines = report.lines();
    r.fields = {{"computer_name", or_null(report.name)},
                {"local_address", report.local},
                {"public_ipv4", or_null(report.public_v4)},
                {"public_ipv6", or_null(report.public_v6)}};
    // The report without either public address has not found what it is for;
    // its lines, as the window shows them, say so.
    r.ok = report.public_v4 || report.public_v6;
    // Unlike the other tools' failures, this one keeps lines and fields filled alongside the
    // error.
    if (!r.ok) r.error = joined(r.lines);
    return r;
}

Report speedtest(const Progress& progress) {
    const auto results = speedreport::run(progress);
    if (!results) return failed(messages::speed_test_failed);
    const auto& s = *results;
    Report r;
    r.ok = true;
    r.lines = speedreport::lines(s);
    for (auto& line : speedreport::summary(s)) r.lines.push_back(std::move(line));
    nlohmann::ordered_json client = nlohmann::ordered_json::object();
    // A key the client data lacks is left out of the object, not written as null.
    for (const char* key : {"ip", "lat", "lon", "isp"})
        if (const auto it = s.client.find(key); it != s.client.end()) client[key] = it->second;
    nlohmann::ordered_json server = nullptr;
    if (s.server)
        server = {{"name", s.server->name}, {"sponsor", s.server->sponsor}, {"country", s.server->country},
                  {"country_code", s.server->cc}, {"url", s.server->url}, {"lat", s.server->lat},
                  {"lon", s.server->lon}};
    // JSON keeps the speeds in bits per second, while the CSV row divides by 1048576: 104857600
    // becomes 100 there.
    r.fields = {{"ping_ms", text::round2(s.ping)},
                {"download_bits_per_second", s.download},
                {"upload_bits_per_second", s.upload},
                {"bytes_received", s.bytes_received},
                {"bytes_sent", s.bytes_sent},
                {"client", client},
                {"server", server}};
    r.csv_header = {"ping_ms", "download_megabits_per_second", "upload_megabits_per_second", "bytes_received",
                    "bytes_sent", "server_name", "server_sponsor", "server_country"};
    // Without a server the three server cells are empty strings, so the row still has eight cells
    // to match the header.
    const auto server_field = [&](const std::string speedtest::Server::*m) { return s.server ? (*s.server).*m : ""; };
    r.csv_row = {csv_number(s.ping),
                 csv_number(s.download / 1048576.0),
                 csv_number(s.upload / 1048576.0),
                 std::to_string(s.bytes_received),
                 std::to_string(s.bytes_sent),
                 server_field(&speedtest::Server::name),
                 server_field(&speedtest::Server::sponsor),
                 server_field(&speedtest::Server::country)};
    return r;
}

Report ping(const std::string& host, long long port, const Progress& progress) {
    ping::Outcome outcome;
    Report r;
    try {
        outcome = ping::run({host, port}, progress);
    } catch (const std::exception& e) {
        r.error = ping::could_not_start(e);
        return r;
    }
    // Every attempt failed: nothing is printed but the lines, as the window shows them.
    if (outcome.times.empty()) {
        r.error = joined(outcome.lines);
        return r;
    }
    r.ok = true;
    r.lines = outcome.lines;
    for (const auto& line : outcome.summary) r.lines.push_back(line);
    nlohmann::ordered_json attempts = nlohmann::ordered_json::array();
    r.csv_header = {"host", "port"};
    r.csv_row = {host, std::to_string(port)};
    // A failed attempt keeps its place. If the second of three fails, JSON holds null in the
    // middle and attempt2_ms is an empty cell; the CSV then has 2 + 3 + 3 = 8 columns.
    for (size_t i = 0; i < outcome.attempts.size(); ++i) {
        const auto& a = outcome.attempts[i];
        attempts.push_back(a ? nlohmann::ordered_json(*a) : nlohmann::ordered_json(nullptr));
        r.csv_header.push_back("attempt" + std::to_string(i + 1) + "_ms");
        r.csv_row.push_back(a ? csv_number(*a) : "");
    }
    r.fields = {{"host", host}, {"port", port}, {"attempts_ms", attempts}};
    r.csv_header.insert(r.csv_header.end(), {"minimum_ms", "maximum_ms", "average_ms"});
    const double average = mean(outcome.times);
    // Reading the minimum from the front and the maximum from the back relies on times being in
    // ascending order. The early return above guarantees that it is not empty.
    r.fields["minimum_ms"] = outcome.times.front();
    r.fields["maximum_ms"] = outcome.times.back();
    r.fields["average_ms"] = average;
    r.csv_row.insert(r.csv_row.end(), {csv_number(outcome.times.front()), csv_number(outcome.times.back()),
                                       text::shortest(average)});
    return r;
}

Report geo(const std::string& query) {
    const auto reply = geo::lookup(query);
    if (const char* message = geo::message(reply)) return failed(message);
    Report r;
    r.ok = true;
    r.lines = reply.lines;
    // A numeric field is parsed as JSON, so the text 48.85 is stored as a number, not a quoted
    // string. Its text must be valid JSON, because parse throws otherwise and nothing here catches
    // it.
    for (const auto& f : reply.fields)
        r.fields[f.key] = f.number ? nlohmann::ordered_json::parse(f.value) : nlohmann::ordered_json(f.value);
    return r;
}

Report whois(const std::string& query) {
    const auto outcome = whoistext::lookup(query);
    if (outcome.error) return failed(outcome.error);
    Report r;
    r.ok = true;
    r.lines = outcome.lines;
    // Walking field_names, not the record, fixes the order of the JSON keys. Absent and monostate
    // values are skipped; if none remain, fields stays null.
    for (const char* field : whois::field_names) {
        const auto it = outcome.record.find(field);
        if (it == outcome.record.end() || std::holds_alternative<std::monostate>(it->second)) continue;
        r.fields[field] = whois_value(it->second);
    }
    return r;
}

}  // namespace cli
