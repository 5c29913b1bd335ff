#pragma once

// Everything a check needs from whoever runs it: where the services are, how
// requests reach them, their limits and the flag that ends them.

#include "export.h"

#include <http.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace tools {

// The outside services, each with its own limits.
enum class Service {
    maker_site,  // the error report (the update check keeps its own, tighter limit)
    geo,         // the geo-location lookup
    echo,        // the two address-echo services
    twitter,     // the X API: authorisation and posts
    speedtest,   // the speed-test configuration, directory and latency probes
    rdap,        // RDAP inside the WHOIS lookup (which has one budget of its own)
};

struct Limit {
    long total_seconds;  // the whole request, connect included
    size_t max_body;     // bytes of reply body, decoded
};

// The limits of every service, and the WHOIS lookup's budget.
struct Limits {
    // Far above what each service really sends, far below what would freeze
    // the window for long or fill the memory.
    Limit service[6] = {
        {10, 16 << 10},  // maker_site: the error report's short answer
        {10, 16 << 10},  // geo: one small JSON object
        {10, 4 << 10},   // echo: one address
        {15, 1 << 20},   // twitter: tokens, or a posted status
        {15, 4 << 20},   // speedtest: the configuration and server lists
        {60, 4 << 20},   // rdap: bootstrap files and one record (the lookup's budget bounds it too)
    };
    // RDAP and port 43 together: the lookup's wait ends within this.
    long whois_budget_seconds = 60;

    Limit& operator[](Service s) { return service[static_cast<int>(s)]; }
    const Limit& operator[](Service s) const { return service[static_cast<int>(s)]; }
};

struct Context {
    // The services' addresses.
    std::string geo;             // geo-location service
    std::string echo1, echo2;    // the two address-echo services
    std::string speedtest;       // speed-test network
    std::string rdap_bootstrap;  // IANA's RDAP bootstrap folder
    std::string whois_server;    // first port-43 WHOIS server ("host" or "host:port")
    std::string maker_http;      // the maker's site over plain HTTP (the software page a share names)

    // How requests reach them.
    std::string ca_bundle;       // extra CA bundle file to trust; empty: the system's store only
    long connect_timeout = 10;   // seconds to establish a connection (TCP and TLS)
    long stall_timeout = 20;     // seconds a transfer may move no byte before it is abandoned
    bool whois_private = false;  // let WHOIS referrals reach loopback and private addresses (offline fakes)
    std::string version;         // the program's, for the User-Agent
    std::string rdap_cache;      // where RDAP bootstrap files are kept; empty: not kept

    Limits limits;

    // Once it turns true, every transfer and connect in progress gives up and
    // no new one starts. Shared, so that a worker still running holds it
    // after whoever started the check has gone.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

    bool cancelled() const { return cancel && cancel->load(); }
};

// The context of a record of the services settings (whatever holds their
// members: the window and the command line read the same services.ini), the
// program's version and the RDAP cache folder. Its cancel flag is a new one.
template <class Services>
Context context_of(const Services& s, const std::string& version, const std::string& rdap_cache) {
    Context c;
    c.geo = s.geo;
    c.echo1 = s.echo1;
    c.echo2 = s.echo2;
    c.speedtest = s.speedtest;
    c.rdap_bootstrap = s.rdap_bootstrap;
    c.whois_server = s.whois_server;
    c.maker_http = s.maker_http;
    c.ca_bundle = s.ca_bundle;
    c.connect_timeout = s.connect_timeout;
    c.stall_timeout = s.stall_timeout;
    c.whois_private = s.whois_private;
    c.version = version;
    c.rdap_cache = rdap_cache;
    return c;
}

// Where RDAP bootstrap files are kept for a home folder; empty when there is none.
TOOLS_API std::string rdap_cache_folder(const std::string& home);

// How every HTTP request is made: the context's CA bundle and time limits, a
// User-Agent naming the program and its version, and the context's cancel
// flag (by address: the context, or a copy of it, outlives the request). No
// total limit and no body cap.
TOOLS_API http::Options http_options(const Context& context);
// The same with the service's total limit and body cap.
TOOLS_API http::Options http_options(const Context& context, Service service);

}  // namespace tools
