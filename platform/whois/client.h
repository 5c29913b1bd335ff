#pragma once

// Port-43 WHOIS (RFC 3912) with the referrals the registries and RIRs use.

#include "parse.h"

#include <atomic>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace whois {

// The lookup could not be made: no server answered, or the server refused.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Server {
    std::string host;
    int port = 43;
    bool operator==(const Server&) const = default;
    std::string text() const { return host + ":" + std::to_string(port); }
};

// "host", "host:port", "whois://host[:port][/]", "rwhois://host:port"; nullopt
// for anything that is not a host name (a URL with a path, text with spaces).
std::optional<Server> parse_server(const std::string& text);

// Where a reply sends the query next: IANA's "refer:", a registry's
// "Registrar WHOIS Server:" (only after its first "Domain Name:" and never
// after host records), or ARIN's last "ReferralServer:".
std::optional<Server> referral(const std::string& reply);

// What to send to a server for a query: the forms Verisign, DENIC, JPRS and
// ARIN expect, the bare text elsewhere; each ends in CRLF.
std::string query_text(const std::string& server_host, const std::string& query);

struct Options {
    Server iana{"whois.iana.org", 43};
    std::map<std::string, Server> tld_servers;  // known registry servers by TLD (tests point them at fakes)
    long connect_timeout = 10;                  // seconds
    long total_timeout = 20;                    // seconds for one server's whole reply
    size_t max_reply = 1 << 20;
    int max_hops = 3;                           // servers asked after the first
    bool allow_private = false;                 // referrals to loopback or private addresses (tests)
    bool any_referral_port = false;             // referrals beyond 43 and 4321 (tests, whose fakes listen elsewhere)
    // When set and it turns true, the lookup gives up within about a tenth of a second.
    const std::atomic<bool>* cancel = nullptr;
};

// Sends one query and reads the reply until the server closes; Latin-1
// replies come back as UTF-8. The name lookup counts against the connect and
// total limits. Throws Error, also for a reply cut off by a reset
// or longer than max_reply bytes.
std::string ask(const Server& server, const std::string& text, const Options& options);

// A lookup of a domain name or an IP address over port 43: the registry (or
// IANA's referral), then the referrals it gives, each server at most once and
// only on the WHOIS ports (43, and 4321 of RWhois): the query line is never
// sent to a mail or any other server.
// Fields of later replies fill those the earlier ones left empty.
Record lookup_port43(const std::string& query, const Options& options);

// The built-in registry servers of the TLDs that still answer on port 43.
std::map<std::string, Server> default_tld_servers();

}  // namespace whois
