// tessivo-cli: the window's checks from a terminal, on the same code.
#include "format.h"
#include "report.h"

#include <appstate.h>
#include <console.h>
#include <i18n.h>
#include <net.h>
#include <ping.h>
#include <text.h>
#include <utf8.h>

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;
// As a shell reports a program ended by Ctrl+C.
constexpr int exit_interrupted = 130;

const char* const usage =
    "Usage: tessivo-cli [--json | --csv [--no-header]] [--quiet] COMMAND\n"
    "Commands: ip | speedtest | ping HOST[:PORT] | geo [QUERY] | whois QUERY\n"
    "Run tessivo-cli --help, or tessivo-cli COMMAND --help, for more.\n";

// The longest name DNS can carry; a longer host or query can be nothing real.
constexpr size_t longest_name = 253;

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ctrl+C ends the check through the flag that closing the window sets; a second one ends the program.
#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (tools::network_cancelled()) return FALSE;
    tools::cancel_network();
    return TRUE;
}
void cancel_on_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }
bool terminal(FILE* f) { return _isatty(_fileno(f)) != 0; }
#else
void on_interrupt(int) {
    tools::cancel_network();
    std::signal(SIGINT, SIG_DFL);
}
void cancel_on_interrupt() {
    struct sigaction a{};
    a.sa_handler = on_interrupt;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
    // A reader gone away shows as EPIPE on the write, which ends the program quietly, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
}
bool terminal(FILE* f) { return isatty(fileno(f)) != 0; }
#endif

// Progress as plain lines on standard error, at most one every few seconds:
// no carriage returns, which terminal screen readers read badly.
class ProgressLines {
public:
    ProgressLines(std::string tool, bool on) : tool_(std::move(tool)), on_(on) {}
    void operator()(int percent) {
        if (!on_) return;
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (percent == last_ || (last_ >= 0 && now - said_ < std::chrono::seconds(3) && percent < 100)) return;
        last_ = percent;
        said_ = now;
        os::write(stderr, tool_ + ": " + std::to_string(percent) + " percent.\n");
        std::fflush(stderr);
    }

private:
    std::string tool_;
    bool on_;
    std::mutex mutex_;
    int last_ = -1;
    std::chrono::steady_clock::time_point said_;
};

void check_argument(const std::string& what, const std::string& value) {
    if (utf8::has_control(value)) throw Usage("the " + what + " holds a control character");
    if (value.size() > longest_name)
        throw Usage("the " + what + " is longer than " + std::to_string(longest_name) + " characters");
}

ping::Target ping_target(const std::string& argument) {
    const std::string input = ping::trim_spaces(argument);
    check_argument("host", input);
    const auto target = ping::parse_target(input);
    if (!target || target->port < 1 || target->port > 65535)
        throw Usage("the port must be a whole number from 1 to 65535");
    if (target->host.empty()) throw Usage("Invalid Ip or domain name!");
    return *target;
}

// The report as the user asked for it; every text in it made printable.
std::string formatted(const cli::Report& r, const std::string& tool, const std::string& input, bool json, bool csv,
                      bool header, std::chrono::system_clock::time_point started) {
    if (json) {
        nlohmann::ordered_json out = {{"tool", tool}, {"input", input}, {"time", cli::iso8601(started)}};
        out.update(r.fields);
        return cli::printable(out).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    if (csv) {
        std::vector<std::string> names = {"time"}, values = {cli::iso8601(started)};
        names.insert(names.end(), r.csv_header.begin(), r.csv_header.end());
        values.insert(values.end(), r.csv_row.begin(), r.csv_row.end());
        for (auto& v : values) v = text::printable(v);
        return (header ? cli::csv_record(names) + "\n" : "") + cli::csv_record(values) + "\n";
    }
    std::string out;
    for (const auto& line : r.lines) out += text::printable(line) + "\n";
    return out;
}

// 0 when standard output took everything written since errno was cleared, or
// the error that stopped it (errno keeps the failed write's, or the flush's).
int output_error() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    return errno ? errno : EIO;
}

// Where the window takes its services from; nothing else of its configuration is needed.
void configure() {
    spdlog::set_default_logger(spdlog::stderr_logger_mt("tessivo-cli"));
    spdlog::set_level(spdlog::level::warn);
    if (const std::string home = appstate::home_folder(); !home.empty())
        appstate::read_services(appstate::services_path(home), g.services, g.appkey, g.apptoken);
}

// The command line as CLI11 reads it.
struct Command {
    bool json = false, csv = false, quiet = false, no_header = false;
    std::string host, query;
    CLI::App *ip = nullptr, *speed = nullptr, *ping = nullptr, *geo = nullptr, *whois = nullptr;
};

void describe(CLI::App& app, Command& c) {
    app.set_version_flag("--version", "tessivo-cli " + g.version);
    app.require_subcommand(1);
    app.fallthrough();
    auto* json_flag = app.add_flag("--json", c.json, "one JSON object with named fields");
    auto* csv_flag = app.add_flag("--csv", c.csv, "a CSV header line and one row (speedtest and ping)");
    json_flag->excludes(csv_flag);
    app.add_flag("--no-header", c.no_header, "with --csv: the row alone, to append to a file");
    app.add_flag("-q,--quiet", c.quiet, "no progress lines on standard error");

    c.ip = app.add_subcommand("ip", "this computer's name, local address and public addresses");
    c.speed = app.add_subcommand("speedtest", "download and upload speed and ping to the nearest test server");
    c.ping = app.add_subcommand("ping", "four timed TCP connections to a host (port 80 unless given)");
    c.ping->add_option("target", c.host, "HOST or HOST:PORT")->required();
    c.geo = app.add_subcommand("geo", "where an address or domain is (your own without QUERY)");
    c.geo->add_option("query", c.query, "IP address or domain name");
    c.whois = app.add_subcommand("whois", "the registration record of a domain or address");
    c.whois->add_option("query", c.query, "IP address or domain name")->required();
}

// CLI11 would say only that a command is required.
void check_command_word(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
        if (std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->get_name() == word; }))
            throw Usage(!utf8::has_control(word) && word.size() <= 40
                            ? "unknown command \"" + word + "\""
                            : "unknown command");
        break;
    }
}

// What CLI11 leaves unchecked; gives the ping's target.
ping::Target check_arguments(const Command& c) {
    if (c.csv && !(c.speed->parsed() || c.ping->parsed())) throw Usage("--csv is for speedtest and ping");
    if (c.no_header && !c.csv) throw Usage("--no-header goes with --csv");
    ping::Target target;
    if (c.ping->parsed()) target = ping_target(c.host);
    if (c.geo->parsed() || c.whois->parsed()) check_argument("query", c.query);
    return target;
}

// Runs the command given; input becomes what it was asked about.
cli::Report run(const Command& c, const ping::Target& target, const std::string& tool, std::string& input) {
    ProgressLines progress(tool, !c.quiet && terminal(stderr));
    const auto say = [&](int percent) { progress(percent); };
    if (c.ip->parsed()) return cli::ip(say);
    if (c.speed->parsed()) return cli::speedtest(say);
    if (c.ping->parsed()) {
        input = c.host;
        return cli::ping(target.host, target.port, say);
    }
    input = c.query;
    return c.geo->parsed() ? cli::geo(c.query) : cli::whois(c.query);
}

}  // namespace

int main(int argc, char** argv) {
    i18n::init(i18n::catalogue_folders());
    CLI::App app("Tessivo's network checks from a terminal: the lines its window shows, or JSON or CSV.",
                 "tessivo-cli");
    Command c;
    describe(app, c);
    try {
        check_command_word(app, argc, argv);
        app.parse(argc, argv);
        const ping::Target target = check_arguments(c);

        configure();
        cancel_on_interrupt();
        const auto started = std::chrono::system_clock::now();
        const std::string tool = app.get_subcommands().front()->get_name();
        std::string input;
        const cli::Report report = run(c, target, tool, input);
        if (tools::network_cancelled()) {
            os::write(stderr, "Cancelled.\n");
            return exit_interrupted;
        }
        if (!report.ok) {
            os::write(stderr, cli::printable_lines(report.error));
            return exit_failed;
        }
        errno = 0;
        os::write(stdout, formatted(report, tool, input, c.json, c.csv, !c.no_header, started));
        if (const int error = output_error()) {
            // A reader that has read enough (tessivo-cli ip | head -1) is no failure.
            if (error == EPIPE) return 0;
            os::write(stderr, std::string("tessivo-cli: the results could not be written: ") +
                                  std::strerror(error) + "\n");
            return exit_failed;
        }
        return 0;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        os::write(stderr, std::string("tessivo-cli: ") + e.what() + "\n" + usage);
        return exit_usage;
    } catch (const Usage& e) {
        os::write(stderr, std::string("tessivo-cli: ") + e.what() + "\n" + usage);
        return exit_usage;
    } catch (const std::exception& e) {
        os::write(stderr, "tessivo-cli: " + text::printable(e.what()) + "\n");
        return exit_failed;
    } catch (...) {
        os::write(stderr, "tessivo-cli: the check failed\n");
        return exit_failed;
    }
}
