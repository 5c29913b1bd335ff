#pragma once

// RDAP (RFC 9082/9083) lookups located through IANA's bootstrap (RFC 9224).

#include "record.h"

#include <http.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace whois::rdap {

// No RDAP service is listed for the query (the caller goes to port 43).
class NoService : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service base URL for a domain (longest label suffix) or an address
// (longest prefix) in a bootstrap file's text; https preferred.
std::optional<std::string> base_for_domain(const std::string& bootstrap_json, const std::string& domain);
std::optional<std::string> base_for_ip(const std::string& bootstrap_json, const std::string& address);

// The sixteen fields of a domain or IP-network reply. Throws Failure when the
// reply is not a JSON object or a member it reads has another type than RDAP's.
Record map_reply(const std::string& reply_json);
// The registrar's own RDAP address in a thin registry's reply (rel "related");
// throws Failure when a link is malformed.
std::optional<std::string> related(const std::string& reply_json);

struct Config {
    std::string bootstrap_base = "https://data.iana.org/rdap/";
    std::string cache_dir;           // bootstrap files are kept here; empty: not cached
    long max_age_seconds = 7 * 24 * 3600;
    http::Options http;
    bool allow_private = false;  // servers, related links and redirects on loopback or private addresses (tests)
};

// Looks the query up over RDAP, following a thin registry to its registrar.
// A 404 is an empty record; throws NoService when the bootstrap lists no
// service, whois::rdap::Failure for anything else.
Record lookup(const std::string& query, const Config& config);

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace whois::rdap
