/*
 * Copies the current settings into fresh HTTP options on each call, so a later settings change
 * reaches only later requests.
 */
#include "net.h"

#include <appstate.h>

namespace tesscore {

http::Options http_options() {
    http::Options o;
    o.ca_bundle = g.services.ca_bundle;
    o.connect_timeout = g.services.connect_timeout;
    o.stall_timeout = g.services.stall_timeout;
    o.user_agent = "Tessivo/" + g.version;
    return o;
}

}  // namespace tesscore
