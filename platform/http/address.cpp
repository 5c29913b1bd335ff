#include "address.h"
#include "sockets.h"

#include <cstdint>
#include <cstring>

namespace http {

namespace {

bool private_v4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)       // "this network", 0.0.0.0 among it
           || in(0x0A000000, 8)    // 10/8
           || in(0x64400000, 10)   // shared address space, carrier-grade NAT
           || in(0x7F000000, 8)    // loopback
           || in(0xA9FE0000, 16)   // link-local
           || in(0xAC100000, 12)   // 172.16/12
           || in(0xC0000000, 24)   // IETF protocol assignments
           || in(0xC0A80000, 16)   // 192.168/16
           || in(0xC6120000, 15)   // benchmarking
           || in(0xE0000000, 4)    // multicast
           || in(0xF0000000, 4);   // reserved, broadcast among it
}

std::uint32_t v4_at(const unsigned char* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

bool private_v6(const unsigned char* b) {
    static const unsigned char zeros[12] = {};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const unsigned char nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    // ::/96 holds ::, ::1 and the deprecated IPv4-compatible form: none is a public server.
    if (std::memcmp(b, zeros, 12) == 0) return true;
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0) return private_v4(v4_at(b + 12));
    // The IPv4 address follows the two prefix bytes here, so 2002:7f00:1:: is judged as 127.0.0.1.
    if (b[0] == 0x20 && b[1] == 0x02) return private_v4(v4_at(b + 2));  // 6to4
    return (b[0] & 0xFE) == 0xFC                    // unique local
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)  // link-local
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)  // site-local, deprecated
           || b[0] == 0xFF;                          // multicast
}

}  // namespace

bool private_address(const sockaddr* sa) {
    // No address counts as private, so a caller that connects only on false refuses it.
    if (!sa) return true;
    if (sa->sa_family == AF_INET)
        return private_v4(ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
    if (sa->sa_family == AF_INET6)
        return private_v6(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr);
    return true;
}

}  // namespace http
