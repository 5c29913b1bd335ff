#pragma once

#include "context.h"
#include "export.h"
#include "outcome.h"

#include <optional>
#include <string>
#include <vector>

namespace tools::ip {

// The computer's host name; nullopt when it cannot be read.
TOOLS_API std::optional<std::string> host_name();

// The address of the interface that carries the default route, found without
// sending anything; nullopt when there is no route off this machine.
TOOLS_API std::optional<std::string> default_route_address();

// The text after "Local IP Address: ": the host name's first IPv4 address, or,
// when that is a loopback address, the default route's; an explanation when
// there is no name or it does not resolve. A name lookup ends at the
// context's connect limit or its cancel.
TOOLS_API std::string local_address(const std::optional<std::string>& host, const Context& context = {});

// What an echo service's reply says our address is: the body without the
// blanks around it, when the status is 2xx and the body is an IPv4 address (or,
// with ipv6_too, an IPv6 one); nullopt for anything else (an error page, garbage).
TOOLS_API std::optional<std::string> echoed_address(long status, const std::string& body, bool ipv6_too);

// The computer's name, its local address and the public addresses the
// context's two echo services see: the four lines the results show, and the
// same named. Failed (its message the four lines) when neither public address
// was found. progress hears 0, 25, 50 and, when the first echo service
// answered, 75.
TOOLS_API Outcome run(const Context& context, const Progress& progress = {});

}  // namespace tools::ip
