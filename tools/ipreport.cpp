// What is my IP: host name, local address and the two public addresses.
#include "ipreport.h"

#include "text.h"

#include <host.h>
#include <http.h>
#include <sockets.h>
#include <tr.h>

#include <chrono>
#include <optional>

namespace {

// TRANSLATORS: a public address the address-echo service did not give.
const char* const unattainable = N_("Unattainable at the current time.");
const char* const unnamed = N_("Unknown: the computer's name could not be read.");
const char* const unresolved = N_("Unknown: the computer's name does not resolve to an address.");

// This computer's local address, or, when there is none, why (a text to translate where it is shown).
struct Local {
    std::string address;
    const char* unknown = nullptr;
};
Local local_of(const std::optional<std::string>& host, const tools::Context& context);

std::optional<in_addr> resolve_ipv4(const std::string& host, const tools::Context& context);
std::string dotted(in_addr a);
bool loopback(in_addr a);

}  // namespace

namespace tools::ip {

std::optional<std::string> host_name() { return os::host_name(); }

std::optional<std::string> default_route_address() {
    const auto fd = sock::open(AF_INET, SOCK_DGRAM);
    if (fd == sock::invalid) return std::nullopt;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(53);
    // Any address off this machine picks the route; connecting a UDP socket sends no packet.
    ::inet_pton(AF_INET, "198.51.100.1", &remote.sin_addr);
    std::optional<std::string> out;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0)
        out = dotted(local.sin_addr);
    sock::close(fd);
    return out;
}

std::string local_address(const std::optional<std::string>& host, const Context& context) {
    const Local local = local_of(host, context);
    return local.unknown ? _(local.unknown) : local.address;
}

std::optional<std::string> echoed_address(long status, const std::string& body, bool ipv6_too) {
    if (status < 200 || status > 299) return std::nullopt;
    const char* const blanks = " \t\r\n";
    const auto b = body.find_first_not_of(blanks);
    if (b == std::string::npos) return std::nullopt;
    const std::string address = body.substr(b, body.find_last_not_of(blanks) - b + 1);
    if (address.find('\0') != std::string::npos) return std::nullopt;  // inet_pton would read up to it
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return address;
    if (ipv6_too && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return address;
    return std::nullopt;
}

}  // namespace tools::ip

namespace {

Local local_of(const std::optional<std::string>& host, const tools::Context& context) {
    if (!host) return {{}, unnamed};
    const auto a = resolve_ipv4(*host, context);
    if (!a) return {{}, unresolved};
    // Debian maps the host name to 127.0.1.1: that is not the address the network knows.
    if (loopback(*a))
        if (auto routed = tools::ip::default_route_address()) return {*routed};
    return {dotted(*a)};
}

std::optional<in_addr> resolve_ipv4(const std::string& host, const tools::Context& context) {
    // Windows' resolver answers an empty name with this machine's own addresses.
    if (host.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // A name server that never answers must not hold the report, nor a close.
    const auto found = sock::resolve(host, {}, hints,
                                     std::chrono::steady_clock::now() + std::chrono::seconds(context.connect_timeout),
                                     context.cancel.get());
    if (found.status != sock::Addresses::resolved) return std::nullopt;
    return reinterpret_cast<sockaddr_in*>(found.list->ai_addr)->sin_addr;
}

std::string dotted(in_addr a) {
    char buf[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool loopback(in_addr a) { return (ntohl(a.s_addr) >> 24) == 127; }

std::optional<std::string> echo(const tools::Context& context, const std::string& url, bool ipv6_too) {
    try {
        const auto r = http::get(url, tools::http_options(context, tools::Service::echo));
        return tools::ip::echoed_address(r.status, r.body, ipv6_too);
    } catch (const http::Error&) {
        return std::nullopt;
    }
}

}  // namespace

namespace tools::ip {

Outcome run(const Context& context, const Progress& progress) {
    const auto step = [&](int percent) {
        if (progress) progress(percent);
    };
    step(0);
    const auto name = host_name();
    step(25);
    const Local local = local_of(name, context);
    step(50);
    const auto public_v4 = echo(context, context.echo1, false);
    if (public_v4) step(75);
    // Without IPv6 the dual-stack service sees, and reports, our IPv4 address.
    const auto public_v6 = echo(context, context.echo2, true);

    Outcome out;
    out.lines = {
        // TRANSLATORS: this computer's name, or why it is not known.
        text::format(_("Computer Name: %s"), {name ? *name : std::string(_("Unknown: it could not be read."))}),
        // TRANSLATORS: this computer's address on its own network, or why it is not known.
        text::format(_("Local IP Address: %s"), {local.unknown ? _(local.unknown) : local.address}),
        // TRANSLATORS: the addresses the internet sees this computer at, or that they are unattainable.
        text::format(_("Public IP V4 Address: %s"), {public_v4.value_or(_(unattainable))}),
        text::format(_("Public IP V6 Address: %s"), {public_v6.value_or(_(unattainable))}),
    };
    const auto or_null = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    out.fields = {{"computer_name", or_null(name)},
                  // The reason stays English here, as every named field does.
                  {"local_address", local.unknown ? local.unknown : local.address},
                  {"public_ipv4", or_null(public_v4)},
                  {"public_ipv6", or_null(public_v6)}};
    // The report without either public address has not found what it is for;
    // its lines, as the window shows them, say so.
    if (!public_v4 && !public_v6) out.failure = text::joined(out.lines, "\n");
    return out;
}

}  // namespace tools::ip
