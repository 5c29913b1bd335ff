#pragma once

// The TCP connect ping: what one attempt measures and how a series reads.

#include "context.h"
#include "export.h"
#include "outcome.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace tools::ping {

// A host and port as the user typed them; nullopt when the port part is not a whole number.
struct Target {
    std::string host;
    long long port;  // may lie outside 0..65535: every attempt then fails
};
TOOLS_API std::optional<Target> parse_target(const std::string& trimmed);

// Removes leading and trailing space characters (only ' ').
TOOLS_API std::string trim_spaces(const std::string& s);

// One attempt: resolves host to IPv4, connects, closes. The time in ms (on a
// monotonic clock, name resolution included, rounded to two places) or
// nullopt when the attempt failed. Throws std::system_error when no socket can
// be created at all. The name lookup and the connect share the time limit; a
// cancel flag that turns true ends either as a failure within about a tenth of
// a second.
TOOLS_API std::optional<double> attempt(const std::string& host, long long port, long timeout_seconds,
                                           const std::atomic<bool>* cancel = nullptr);

TOOLS_API std::string success_line(int n, double ms);
TOOLS_API std::string failure_line(int n);
// The four summary lines for the successful times (sorted ascending).
TOOLS_API std::vector<std::string> summary(const std::string& host, long long port,
                                              const std::vector<double>& sorted_times);
TOOLS_API std::string share_text(const std::string& host, const std::vector<double>& sorted_times,
                                    const std::string& software_page);

// Four attempts at the target, one after another, with the context's connect
// limit and cancel flag: a line for each, and, when any succeeded, the summary,
// the share text and the times named. Failed (its message the four lines)
// when none succeeded, or with one line when no socket could be created.
// progress hears 25, 50, 75 and 100 as the attempts end.
TOOLS_API Outcome run(const Context& context, const Target& target, const Progress& progress = {});

}  // namespace tools::ping
