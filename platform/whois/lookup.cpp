#include "lookup.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <idn2.h>
#endif

namespace whois {

namespace {

// The punycode form of an international name; nothing when it is no valid name.
std::optional<std::string> to_ascii(const std::string& name) {
#ifdef _WIN32
    const int n = static_cast<int>(name.size());
    const int wide_len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), n, nullptr, 0);
    if (wide_len <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(wide_len), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), n, wide.data(), wide_len);
    const int ascii_len = IdnToAscii(0, wide.data(), wide_len, nullptr, 0);
    if (ascii_len <= 0) return std::nullopt;
    std::wstring ascii(static_cast<size_t>(ascii_len), L'\0');
    if (IdnToAscii(0, wide.data(), wide_len, ascii.data(), ascii_len) != ascii_len) return std::nullopt;
    std::string out;
    for (wchar_t c : ascii) {
        if (c >= 0x80) return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
#else
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK || !ascii) return std::nullopt;
    std::string out = ascii;
    idn2_free(ascii);
    return out;
#endif
}

}  // namespace

std::string normalise(const std::string& query) {
    std::string q = query;
    while (!q.empty() && q.back() == '.') q.pop_back();
    if (std::all_of(q.begin(), q.end(), [](unsigned char c) { return c < 0x80; })) return q;
    auto ascii = to_ascii(q);
    if (!ascii) throw Error("not a domain name that can be looked up: " + q);
    return *ascii;
}

Record lookup(const std::string& query, const LookupConfig& config) {
    if (std::any_of(query.begin(), query.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }))
        throw Error("the query holds control characters");
    const std::string q = normalise(query);
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto end = start + seconds(config.total_seconds);
    rdap::Config r = config.rdap;
    // Every RDAP request (bootstrap, registry, registrar) shares the first half
    // of the budget, so port 43 keeps at least the second.
    const auto rdap_end = start + milliseconds(config.total_seconds * 500);
    const bool own_deadline = r.http.deadline != steady_clock::time_point{};
    r.http.deadline = own_deadline ? std::min(r.http.deadline, rdap_end) : rdap_end;
    try {
        return rdap::lookup(q, r);
    } catch (const rdap::NoService&) {
    } catch (const rdap::Failure&) {
    }
    const long left = static_cast<long>(duration_cast<seconds>(end - steady_clock::now()).count());
    if (left <= 0) throw Error("the WHOIS lookup ran out of time");
    Options o = config.port43;
    // Each server gets its share of what is left.
    o.total_timeout = std::max<long>(1, std::min(o.total_timeout, left / (o.max_hops + 1)));
    return lookup_port43(q, o);
}

}  // namespace whois
