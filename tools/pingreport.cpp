// Ping a Server: four timed TCP connects.
#include "pingreport.h"

#include "text.h"

#include <lookup.h>
#include <sockets.h>
#include <tr.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <system_error>

namespace tools::ping {

std::string trim_spaces(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::optional<Target> parse_target(const std::string& input) {
    const auto colon = input.find(':');
    if (colon == std::string::npos) return Target{input, 80};
    std::string port = input.substr(colon + 1);
    // A decimal whole number, with surrounding blanks and a leading sign allowed.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!port.empty() && blank(port.front())) port.erase(port.begin());
    while (!port.empty() && blank(port.back())) port.pop_back();
    bool negative = false;
    size_t i = 0;
    if (i < port.size() && (port[i] == '+' || port[i] == '-')) negative = port[i++] == '-';
    if (i == port.size()) return std::nullopt;
    long long value = 0;
    for (; i < port.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(port[i]))) return std::nullopt;
        // Anything this large fails every attempt anyway; keep it large without overflow.
        value = std::min<long long>(value * 10 + (port[i] - '0'), LLONG_MAX / 20);
    }
    return Target{input.substr(0, colon), negative ? -value : value};
}

namespace {

// The resolver takes an internationalised name only in its ASCII (punycode) form,
// converted as the WHOIS lookup does; nullopt when the name has none. No name is
// no host (Windows' resolver would answer an empty name with this machine).
std::optional<std::string> resolvable(const std::string& host) {
    if (host.empty()) return std::nullopt;
    try {
        return ::whois::normalise(host);
    } catch (const ::whois::Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<double> attempt(const std::string& host, long long port, long timeout_seconds,
                              const std::atomic<bool>* cancel) {
    const auto fd = sock::open(AF_INET, SOCK_STREAM);
    if (fd == sock::invalid) throw std::system_error(sock::last_error(), std::generic_category(), "cannot create a TCP socket");
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    // The name lookup counts against the same limit as the connect, and a close ends it too.
    const auto until = start + std::chrono::seconds(timeout_seconds);
    const auto name = port >= 0 && port <= 65535 ? resolvable(host) : std::nullopt;
    sock::Addresses found;
    if (name) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        found = sock::resolve(*name, {}, hints, until, cancel);
    }
    if (found.status == sock::Addresses::resolved) {
        sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found.list->ai_addr);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Non-blocking, so that an unanswered connect ends at the time limit.
        sock::set_nonblocking(fd);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (rc == 0) {
            ok = true;
        } else if (sock::connect_in_progress()) {
            // In short slices, so that closing the window need not wait for the limit.
            for (;;) {
                if (cancel && cancel->load()) break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) break;
                const int rc = sock::wait(fd, true, static_cast<int>(std::min<long long>(left, 100)));
                if (rc == 0) continue;
                if (rc == 1) ok = sock::connect_result(fd);
                break;
            }
        }
    }
    sock::close(fd);
    if (!ok) return std::nullopt;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return text::round2(took.count());
}

std::string success_line(int n, double ms) {
    // TRANSLATORS: %d is the attempt's number (1 to 4), %s the time it took; MS
    // is milliseconds, as a screen reader reads it.
    return text::format(_("Attempt %d: %s MS"), {std::to_string(n), text::two_place(ms)});
}

std::string failure_line(int n) {
    // TRANSLATORS: %d is the attempt's number (1 to 4); a screen reader reads the full stop as the line's end.
    return text::format(_("Attempt %d: failed."), {std::to_string(n)});
}

std::vector<std::string> summary(const std::string& host, long long port, const std::vector<double>& sorted) {
    return {
        // TRANSLATORS: %s is the host and port pinged, "example.com:80".
        text::format(_("Ping summary of %s:"), {host + ":" + std::to_string(port)}),
        // TRANSLATORS: the shortest of the ping's times; MS is milliseconds.
        text::format(_("Minimum: %s MS"), {text::two_place(sorted.front())}),
        // TRANSLATORS: the longest of the ping's times; MS is milliseconds.
        text::format(_("Maximum: %s MS"), {text::two_place(sorted.back())}),
        // TRANSLATORS: the mean of the ping's times; MS is milliseconds.
        text::format(_("Average: %s MS"), {text::shortest(mean(sorted))}),
    };
}

std::string share_text(const std::string& host, const std::vector<double>& sorted, const std::string& page) {
    // TRANSLATORS: posted to X. %1$s is the host pinged, %2$s the average time in
    // milliseconds, %3$s the address of the program's page; keep "#Corvalen" as it is.
    return text::format(_("I just pinged %1$s using the Tessivo by Corvalen. My Average was %2$s MS. Download at %3$s "
                          "#Corvalen"),
                        {host, text::shortest(mean(sorted)), page});
}

Outcome run(const Context& context, const Target& target, const Progress& progress) {
    Outcome out;
    std::vector<std::optional<double>> attempts;
    std::vector<double> times;
    try {
        for (int n = 1; n <= 4; ++n) {
            const auto ms = attempt(target.host, target.port, context.connect_timeout, context.cancel.get());
            attempts.push_back(ms);
            out.lines.push_back(ms ? success_line(n, *ms) : failure_line(n));
            if (ms) times.push_back(*ms);
            if (progress) progress(n * 25);
        }
    } catch (const std::exception& e) {
        // Without a socket there is nothing to measure.
        // TRANSLATORS: %s is the system's reason, in English.
        out.lines = {text::format(_("The ping could not start: %s."), {e.what()})};
        out.failure = out.lines.front();
        return out;
    }
    // Every attempt failed: the lines, as the window shows them, say so.
    if (times.empty()) {
        out.failure = text::joined(out.lines, "\n");
        return out;
    }
    std::sort(times.begin(), times.end());
    out.summary = summary(target.host, target.port, times);
    out.share = share_text(target.host, times, context.maker_http + "/corvalensoftware.php");

    nlohmann::ordered_json attempts_ms = nlohmann::ordered_json::array();
    out.csv_header = {"host", "port"};
    out.csv_row = {target.host, std::to_string(target.port)};
    for (size_t i = 0; i < attempts.size(); ++i) {
        const auto& a = attempts[i];
        attempts_ms.push_back(a ? nlohmann::ordered_json(*a) : nlohmann::ordered_json(nullptr));
        out.csv_header.push_back("attempt" + std::to_string(i + 1) + "_ms");
        out.csv_row.push_back(a ? text::two_place(*a) : "");
    }
    const double average = mean(times);
    out.fields = {{"host", target.host},
                  {"port", target.port},
                  {"attempts_ms", attempts_ms},
                  {"minimum_ms", times.front()},
                  {"maximum_ms", times.back()},
                  {"average_ms", average}};
    out.csv_header.insert(out.csv_header.end(), {"minimum_ms", "maximum_ms", "average_ms"});
    out.csv_row.insert(out.csv_row.end(),
                       {text::two_place(times.front()), text::two_place(times.back()), text::shortest(average)});
    return out;
}

}  // namespace tools::ping
