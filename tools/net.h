#pragma once

#include "export.h"

#include <http.h>

#include <atomic>
#include <cstddef>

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

// The limits of every service, in one table (tests shorten them).
TOOLS_API Limit& limit(Service service);

// The WHOIS lookup's single budget, RDAP and port 43 together: the window
// stays frozen no longer than this.
TOOLS_API long& whois_budget_seconds();

// How every HTTP request of the program is made: the CA bundle and time limits
// of the services settings, a User-Agent naming the program and its version,
// and the program's cancel flag. No total limit and no body cap.
TOOLS_API http::Options http_options();
// The same with the service's total limit and body cap.
TOOLS_API http::Options http_options(Service service);

// Set when the window closes: every transfer and connect in progress gives up
// and no new one starts, so that workers end and the process can exit.
TOOLS_API const std::atomic<bool>& network_cancelled();
TOOLS_API void cancel_network();
// A new window starts with the network open again.
TOOLS_API void allow_network();

}  // namespace tools
