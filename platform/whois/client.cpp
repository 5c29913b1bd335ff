/*
 * Asks WHOIS servers over plain TCP and merges what they say into one record. lookup_port43 picks
 * the first server, then each round words the query with query_text, sends it through ask, hands
 * the text to parse_reply and lets referral choose the next server. Each ask builds a fresh
 * Conversation, so the time limits start again for every server while the cancel flag is shared by
 * the whole lookup. Failures travel as Error, and lookup_port43 swallows one only after a server
 * other than IANA has answered.
 */
#include "client.h"
#include "whois_text.h"

#include <address.h>
#include <sockets.h>
#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace whois {

namespace {

using detail::lower;
using detail::trim;

// A last line without a newline is still returned, and an empty reply gives no lines. Dropping the
// "\r" lets CRLF and LF replies read alike.
std::vector<std::string> lines_of(const std::string& reply) {
    std::vector<std::string> out;
    std::istringstream in(reply);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The value after "key:" on a line, compared without regard to case and leading blanks.
std::optional<std::string> value_of(const std::string& line, const char* key) {
    const std::string t = lower(trim(line));
    const std::string k = lower(key);
    // The colon must follow the key directly, so "Domain Name" does not match "Domain Name Server:
    // x". The size test comes first because t[k.size()] is read after it.
    if (t.rfind(k, 0) != 0 || t.size() <= k.size() || t[k.size()] != ':') return std::nullopt;
    // Cut from the line before lowering, so the value keeps its case.
    return trim(trim(line).substr(k.size() + 1));
}

bool is_ip(const std::string& q) {
    in6_addr a6{};
    in_addr a4{};
    return inet_pton(AF_INET, q.c_str(), &a4) == 1 || inet_pton(AF_INET6, q.c_str(), &a6) == 1;
}

// Replies are UTF-8 or, from older servers, Latin-1.
std::string as_utf8(const std::string& reply) {
    // One invalid byte makes the whole reply count as Latin-1, and every byte from 0x80 up is then
    // converted.
    if (utf8::valid(reply)) return reply;
    std::string out;
    for (unsigned char c : reply) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 bytes equal their code points, so two bytes are enough: 0xE9 becomes 0xC3
            // (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::optional<Server> parse_server(const std::string& input) {
    std::string t = trim(input);
    for (const char* scheme : {"whois://", "rwhois://"})
        if (lower(t).rfind(scheme, 0) == 0) t = t.substr(std::strlen(scheme));
    while (!t.empty() && t.back() == '/') t.pop_back();
    if (t.empty() || t.find_first_of("/ \t@?#") != std::string::npos) return std::nullopt;
    Server s;
    const size_t colon = t.rfind(':');
    // Only a single colon marks a port. With two or more, as in an IPv6 address, the text stays
    // whole and the character check below refuses it.
    if (colon != std::string::npos && t.find(':') == colon) {
        const std::string port = t.substr(colon + 1);
        // Five digits at most keep std::stoi in range: "99999" converts and is then refused by the
        // range check, while a longer number would be able to make it throw.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
        s.port = std::stoi(port);
        if (s.port < 1 || s.port > 65535) return std::nullopt;
        t = t.substr(0, colon);
    }
    // A bare word is not taken for a server; a dot is required except for "localhost".
    if (t.find('.') == std::string::npos && t != "localhost") return std::nullopt;
    for (unsigned char c : t)
        if (!std::isalnum(c) && c != '.' && c != '-') return std::nullopt;
    s.host = lower(t);
    return s;
}

// The forms are tried in a fixed order: "refer", then "ReferralServer", then the registrar lines.
// The first "refer" line decides alone, even when its value is no server and the result is
// therefore nothing.
std::optional<Server> referral(const std::string& reply) {
    const auto lines = lines_of(reply);
    for (const auto& l : lines)
        if (auto v = value_of(l, "refer")) return parse_server(*v);
    std::optional<Server> arin;
    for (const auto& l : lines)
        if (auto v = value_of(l, "ReferralServer"))
            if (auto s = parse_server(*v)) arin = s;  // ARIN lists the most specific network last
    if (arin) return arin;
    bool seen_domain = false;
    for (const auto& l : lines) {
        if (value_of(l, "Server Name") && !seen_domain) return std::nullopt;  // host records, not the domain
        if (value_of(l, "Domain Name")) {
            if (seen_domain) break;  // the second record is not ours to follow
            seen_domain = true;
        }
        // A WHOIS server line ahead of the first domain record belongs to no record yet and is
        // passed over.
        if (!seen_domain) continue;
        // The first such line ends the search, also when its value is empty: the registry then
        // names no further server.
        for (const char* key : {"Registrar WHOIS Server", "Whois Server"})
            if (auto v = value_of(l, key)) return v->empty() ? std::nullopt : parse_server(*v);
    }
    return std::nullopt;
}

std::string query_text(const std::string& host, const std::string& query) {
    const std::string h = lower(host);
    const bool one_dot = std::count(query.begin(), query.end(), '.') == 1 &&
                         query.find_first_of("=~ ") == std::string::npos;
    if (h == "whois.verisign-grs.com" && one_dot) return "domain " + query + "\r\n";
    if (h == "whois.denic.de") return "-T dn,ace " + query + "\r\n";
    if (h == "whois.jprs.jp" || h == "whois.nic.ad.jp") return query + "/e\r\n";
    if (h == "whois.arin.net" && is_ip(query)) return "n + " + query + "\r\n";
    return query + "\r\n";
}

namespace {

// One question to one port-43 server, within the lookup's limits.
class Conversation {
public:
    using clock = std::chrono::steady_clock;

    // Server and options are kept by reference and must outlive the object. The deadline is fixed
    // here and covers lookup, connecting, sending and reading together.
    Conversation(const Server& server, const Options& o)
        : server_(server), o_(o), begun_(clock::now()), deadline_(begun_ + std::chrono::seconds(o.total_timeout)) {}

    std::string ask(const std::string& text) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        const auto connect_by = std::min(deadline_, begun_ + std::chrono::seconds(o_.connect_timeout));
        const auto found = sock::resolve(server_.host, std::to_string(server_.port), hints, connect_by, o_.cancel);
        if (found.status == sock::Addresses::cancelled) throw Error("the WHOIS lookup was cancelled");
        if (found.status == sock::Addresses::timed_out)
            throw Error("the name of the WHOIS server " + server_.host + " could not be looked up in time");
        if (found.status != sock::Addresses::resolved) throw Error("the WHOIS server " + server_.host + " is not known");
        // Addresses are tried in the resolver's order until one connects and takes the whole
        // query. A timeout or a broken answer while reading throws instead of moving on to the
        // next address.
        for (addrinfo* a = found.list.get(); a; a = a->ai_next) {
            if (!o_.allow_private && http::private_address(a->ai_addr)) continue;
            const sock::socket_t fd = connected(a);
            if (fd == sock::invalid) continue;
            const bool sent = send_all(fd, text);
            std::string reply = receive(fd);
            // Reached only when receive returned; when it throws it has already closed the socket,
            // so closing happens once on either path.
            sock::close(fd);
            if (sent) return as_utf8(reply);
        }
        throw Error("no WHOIS server answered at " + server_.host);
    }

private:
    bool cancelled() const { return o_.cancel && o_.cancel->load(); }

    // Never negative, and less than a full millisecond counts as 0, which ready takes as time up.
    static int left_ms(clock::time_point until) {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count()));
    }

    // Waits in short slices until the socket is ready, the time is up or the lookup is cancelled.
    bool ready(sock::socket_t fd, bool for_write, clock::time_point until) const {
        for (;;) {
            if (cancelled()) return false;
            const int left = left_ms(until);
            if (left <= 0) return false;
            // A slice of at most 100 ms bounds how long a cancel goes unnoticed. Zero means the
            // slice passed without an event, so the loop checks the flag and the clock again.
            const int rc = sock::wait(fd, for_write, std::min(left, 100));
            if (rc != 0) return rc == 1;
        }
    }

    // A socket connected to the address, or sock::invalid.
    sock::socket_t connected(const addrinfo* a) const {
        const sock::socket_t fd = sock::open(a->ai_family, SOCK_STREAM);
        if (fd == sock::invalid) return fd;
        // Non-blocking everywhere, so that the connect limit holds on every system.
        sock::set_nonblocking(fd);
        bool ok = ::connect(fd, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        // Writable only means that the attempt has ended; connect_result tells whether it
        // succeeded. Each address gets its own connect limit, cut short by the overall deadline.
        if (!ok && sock::connect_in_progress())
            ok = ready(fd, true, std::min(deadline_, clock::now() + std::chrono::seconds(o_.connect_timeout))) &&
                 sock::connect_result(fd);
        if (ok) return fd;
        sock::close(fd);
        // ready returns false for a cancel as well as for a timeout. Without this test a cancelled
        // lookup would go on to the next address.
        if (cancelled()) throw Error("the WHOIS lookup was cancelled");
        return sock::invalid;
    }

    bool send_all(sock::socket_t fd, const std::string& text) const {
        size_t sent = 0;
        // send may take only part of the text, so the loop continues from what was accepted. False
        // means time up, cancelled or a socket error.
        while (sent < text.size()) {
            if (!ready(fd, true, deadline_)) break;
            const auto n = ::send(fd, text.data() + sent, static_cast<int>(text.size() - sent), 0);
            if (n < 0 && sock::try_again()) continue;
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return sent == text.size();
    }

    // The reply up to the server's orderly close; closes fd when it throws.
    std::string receive(sock::socket_t fd) const {
        std::string reply;
        char buf[8192];
        for (;;) {
            if (!ready(fd, false, deadline_)) {
                sock::close(fd);
                if (cancelled()) throw Error("the WHOIS lookup was cancelled");
                throw Error("the WHOIS server " + server_.host + " did not finish its answer in time");
            }
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) return reply;
            if (n < 0) {
                if (sock::try_again()) continue;
                // A reply cut off by a reset is no record: a part of one would read as the whole.
                sock::close(fd);
                throw Error("the WHOIS server " + server_.host + " broke off its answer");
            }
            reply.append(buf, static_cast<size_t>(n));
            // Checked after each append, so the text can pass the limit by up to one buffer before
            // the throw; exactly max_reply bytes are accepted.
            if (reply.size() > o_.max_reply) {
                sock::close(fd);
                throw Error("the WHOIS server " + server_.host + " sent more than any record holds");
            }
        }
    }

    const Server& server_;
    const Options& o_;
    const clock::time_point begun_, deadline_;
};

}  // namespace

std::string ask(const Server& server, const std::string& text, const Options& o) {
    return Conversation(server, o).ask(text);
}

// Keys are lower case without a dot, as lookup_port43 searches them. Options starts with an empty
// table, so a caller puts these into tld_servers for them to be used.
std::map<std::string, Server> default_tld_servers() {
    return {
        {"com", {"whois.verisign-grs.com"}}, {"net", {"whois.verisign-grs.com"}}, {"org", {"whois.pir.org"}},
        {"de", {"whois.denic.de"}},          {"uk", {"whois.nic.uk"}},            {"jp", {"whois.jprs.jp"}},
        {"fr", {"whois.nic.fr"}},            {"it", {"whois.nic.it"}},            {"nl", {"whois.domain-registry.nl"}},
        {"eu", {"whois.eu"}},                {"ch", {"whois.nic.ch"}},            {"se", {"whois.iis.se"}},
        {"br", {"whois.registro.br"}},       {"ca", {"whois.cira.ca"}},           {"au", {"whois.auda.org.au"}},
        {"nz", {"whois.srs.net.nz"}},        {"ru", {"whois.tcinet.ru"}},         {"cn", {"whois.cnnic.cn"}},
        {"io", {"whois.nic.io"}},
    };
}

Record lookup_port43(const std::string& input, const Options& o) {
    std::string q = input;
    while (!q.empty() && q.back() == '.') q.pop_back();
    if (q.empty() || q.find('@') != std::string::npos) throw Error("nothing to look up");
    // A control character could add lines to the request: such a query is never sent.
    if (utf8::has_control(q))
        throw Error("the query holds control characters");
    // The registry of a TLD we know; IANA for the rest (and for addresses).
    Server first = o.iana;
    if (!is_ip(q)) {
        // The text after the last dot: "example.co.uk" gives "uk". Without a dot rfind returns
        // npos, and npos + 1 is 0, so the whole query is taken.
        const std::string tld = lower(q.substr(q.rfind('.') + 1));
        if (auto it = o.tld_servers.find(tld); it != o.tld_servers.end()) first = it->second;
    }
    std::set<std::string> asked;
    Record merged;
    Server next = first;
    // A query with a space carries server-specific syntax that would mean little elsewhere, so its
    // referrals are not followed.
    const bool follow = q.find(' ') == std::string::npos;
    bool answered = false;
    // Hop 0 is the first server, so max_hops of 3 allows four servers in all.
    for (int hop = 0; hop <= o.max_hops; ++hop) {
        asked.insert(next.text());
        std::string reply;
        try {
            reply = ask(next, query_text(next.host, q), o);
        } catch (const Error&) {
            // IANA only refers: until a registry has answered there is no record to stand.
            if (!answered) throw;
            break;  // the registry's answer stands when its referral does not answer
        }
        const bool from_iana = next == o.iana;
        answered = answered || !from_iana;
        if (!from_iana) {
            const Record r = parse_reply(reply);
            // Earlier servers win: a field is written only while it is absent or empty, so a
            // registrar can complete the registry's values but not replace them.
            for (const auto& [field, value] : r)
                if (!std::holds_alternative<std::monostate>(value) &&
                    (!merged.count(field) || std::holds_alternative<std::monostate>(merged[field])))
                    merged[field] = value;
        }
        auto to = follow ? referral(reply) : std::nullopt;
        if (to && !o.any_referral_port && to->port != 43 && to->port != 4321) to.reset();
        // Servers are compared as "host:port", so one that refers to itself or back to an earlier
        // one ends the chain. For IANA that means there is no registry to ask, which is an error
        // and not an empty record.
        if (!to || asked.count(to->text())) {
            if (from_iana) throw Error("no WHOIS server is known for " + q);
            break;
        }
        next = *to;
    }
    // emplace leaves existing values alone, so callers find every name in field_names, empty where
    // no server gave a value.
    for (const char* f : field_names) merged.emplace(f, std::monostate{});
    return merged;
}

}  // namespace whois
