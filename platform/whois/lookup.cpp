#include "lookup.h"

#include <algorithm>
#include <chrono>

#include <idn2.h>

namespace whois {

std::string normalise(const std::string& query) {
    std::string q = query;
    while (!q.empty() && q.back() == '.') q.pop_back();
    if (std::all_of(q.begin(), q.end(), [](unsigned char c) { return c < 0x80; })) return q;
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(q.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK || !ascii)
        throw Error("not a domain name that can be looked up: " + q);
    std::string out = ascii;
    idn2_free(ascii);
    return out;
}

Record lookup(const std::string& query, const LookupConfig& config) {
    if (std::any_of(query.begin(), query.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        throw Error("the query holds control characters");
    const std::string q = normalise(query);
    const auto start = std::chrono::steady_clock::now();
    rdap::Config r = config.rdap;
    if (r.http.total_timeout == 0 || r.http.total_timeout > config.total_seconds / 2)
        r.http.total_timeout = std::max<long>(1, config.total_seconds / 2);
    try {
        return rdap::lookup(q, r);
    } catch (const rdap::NoService&) {
    } catch (const rdap::Failure&) {
    }
    const long spent =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const long left = config.total_seconds - spent;
    if (left <= 0) throw Error("the WHOIS lookup ran out of time");
    Options o = config.port43;
    // Each server gets its share of what is left.
    o.total_timeout = std::max<long>(1, std::min(o.total_timeout, left / (o.max_hops + 1)));
    return lookup_port43(q, o);
}

}  // namespace whois
