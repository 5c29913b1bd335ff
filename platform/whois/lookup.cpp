/*
 * Answers a query over RDAP first and falls back to port 43 when that ends in NoService or
 * Failure, all within one time budget. The query is normalised once, and both protocols get the
 * same text.
 */
#include "lookup.h"

#include <names.h>
#include <utf8.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>


namespace whois {

std::string normalise(const std::string& query) {
    std::string q = query;
    while (!q.empty() && q.back() == '.') q.pop_back();
    if (std::all_of(q.begin(), q.end(), [](unsigned char c) { return c < 0x80; })) return q;
    auto ascii = os::ascii_domain(q);
    if (!ascii) throw Error("not a domain name that can be looked up: " + q);
    return *ascii;
}

Record lookup(const std::string& query, const LookupConfig& config) {
    if (utf8::has_control(query))
        throw Error("the query holds control characters");
    const std::string q = normalise(query);
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto end = start + seconds(config.total_seconds);
    rdap::Config r = config.rdap;
    // Every RDAP request (bootstrap, registry, registrar) shares the first half
    // of the budget, so port 43 keeps at least the second.
    const auto rdap_end = start + milliseconds(config.total_seconds * 500);
    // A default-constructed deadline counts as none set; one the caller did set still wins when it
    // is earlier than rdap_end.
    const bool own_deadline = r.http.deadline != steady_clock::time_point{};
    r.http.deadline = own_deadline ? std::min(r.http.deadline, rdap_end) : rdap_end;
    try {
        return rdap::lookup(q, r);
    } catch (const rdap::NoService&) {
    } catch (const rdap::Failure&) {
    }
    const long left = static_cast<long>(duration_cast<seconds>(end - steady_clock::now()).count());
    // The count is cut to whole seconds, so with 0.9 s left it is 0 and port 43 is not tried.
    if (left <= 0) throw Error("the WHOIS lookup ran out of time");
    Options o = config.port43;
    // Each server gets its share of what is left.
    o.total_timeout = std::max<long>(1, std::min(o.total_timeout, left / (o.max_hops + 1)));
    return lookup_port43(q, o);
}

}  // namespace whois
