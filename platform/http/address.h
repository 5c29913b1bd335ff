#pragma once

// Which addresses a server named by a stranger (a WHOIS referral, an RDAP link,
// a redirect) may make us connect to.

struct sockaddr;

namespace http {

// True for every address that is not a public unicast one: loopback, private,
// shared (100.64.0.0/10), link-local, unspecified, multicast, reserved, and the
// IPv6 forms that carry one of those IPv4 addresses (mapped, compatible, NAT64,
// 6to4). Families other than IPv4 and IPv6 count as private too.
bool private_address(const sockaddr* address);

}  // namespace http
