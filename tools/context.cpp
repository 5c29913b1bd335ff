/*
 * Builds the options of an HTTP request from a Context in two layers: the connection settings
 * shared by all requests, then one service's total time and body cap on top.
 */
#include "context.h"

#include <folders.h>

namespace tools {

std::string rdap_cache_folder(const std::string& home) {
    const std::string cache = os::cache_folder(home);
    // An empty base is passed on as empty, so the result is never a bare "/rdap"-like path.
    return cache.empty() ? cache : cache + os::separator + "rdap";
}

http::Options http_options(const Context& context) {
    http::Options o;
    o.ca_bundle = context.ca_bundle;
    o.connect_timeout = context.connect_timeout;
    o.stall_timeout = context.stall_timeout;
    o.user_agent = "Tessivo/" + context.version;
    o.cancel = context.cancel.get();
    return o;
}

http::Options http_options(const Context& context, Service service) {
    http::Options o = http_options(context);
    o.total_timeout = context.limits[service].total_seconds;
    o.max_body = context.limits[service].max_body;
    return o;
}

}  // namespace tools
