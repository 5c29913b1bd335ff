#pragma once

#include "export.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ipreport {

// The computer's host name; nullopt when it cannot be read.
TOOLS_API std::optional<std::string> host_name();

// The address of the interface that carries the default route, found without
// sending anything; nullopt when there is no route off this machine.
TOOLS_API std::optional<std::string> default_route_address();

// The text after "Local IP Address: ": the host name's first IPv4 address, or,
// when that is a loopback address, the default route's; an explanation when
// there is no name or it does not resolve.
TOOLS_API std::string local_address(const std::optional<std::string>& host);

// What an echo service's reply says our address is: the body without the
// blanks around it, when the status is 2xx and the body is an IPv4 address (or,
// with ipv6_too, an IPv6 one); nullopt for anything else (an error page, garbage).
TOOLS_API std::optional<std::string> echoed_address(long status, const std::string& body, bool ipv6_too);

// The computer's name, its local address and the public addresses the two echo
// services see.
struct TOOLS_API Report {
    std::optional<std::string> name;
    std::string local;  // the local_address() text
    std::optional<std::string> public_v4, public_v6;
    // The four lines the results show.
    std::vector<std::string> lines() const;
};
// progress hears 0, 25, 50 and, when the first echo service answered, 75.
TOOLS_API Report report(const std::function<void(int)>& progress = {});

}  // namespace ipreport
