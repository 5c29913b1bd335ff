#include "net.h"

#include <appstate.h>

namespace tools {

namespace {

std::atomic<bool> cancelled{false};

}  // namespace

Limit& limit(Service service) {
    // Far above what each service really sends, far below what would freeze
    // the window for long or fill the memory.
    static Limit table[] = {
        {10, 16 << 10},   // maker_site: the error report's short answer
        {10, 16 << 10},   // geo: one small JSON object
        {10, 4 << 10},    // echo: one address
        {15, 1 << 20},    // twitter: tokens, or a posted status
        {15, 4 << 20},    // speedtest: the configuration and server lists
        {60, 4 << 20},    // rdap: bootstrap files and one record (the lookup's budget bounds it too)
    };
    return table[static_cast<int>(service)];
}

long& whois_budget_seconds() {
    static long seconds = 60;
    return seconds;
}

http::Options http_options() {
    http::Options o;
    o.ca_bundle = g.services.ca_bundle;
    o.connect_timeout = g.services.connect_timeout;
    o.stall_timeout = g.services.stall_timeout;
    o.user_agent = "Tessivo/" + g.version;
    o.cancel = &cancelled;
    return o;
}

http::Options http_options(Service service) {
    http::Options o = http_options();
    o.total_timeout = limit(service).total_seconds;
    o.max_body = limit(service).max_body;
    return o;
}

const std::atomic<bool>& network_cancelled() { return cancelled; }

void cancel_network() { cancelled.store(true); }

void allow_network() { cancelled.store(false); }

}  // namespace tools
