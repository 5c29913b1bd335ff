// tessivo-cli: the window's checks from a terminal, on the same code.
#include "format.h"

#include <appstate.h>
#include <console.h>
#include <context.h>
#include <geo.h>
#include <i18n.h>
#include <ipreport.h>
#include <pingreport.h>
#include <speedreport.h>
#include <text.h>
#include <utf8.h>
#include <whoistext.h>

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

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

tools::ping::Target ping_target(const std::string& argument) {
    const std::string input = tools::ping::trim_spaces(argument);
    check_argument("host", input);
    const auto target = tools::ping::parse_target(input);
    if (!target || target->port < 1 || target->port > 65535)
        throw Usage("the port must be a whole number from 1 to 65535");
    if (target->host.empty()) throw Usage("Invalid Ip or domain name!");
    return *target;
}

// 0 when standard output took everything written since errno was cleared, or
// the error that stopped it (errno keeps the failed write's, or the flush's).
int output_error() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    return errno ? errno : EIO;
}

// The checks' context, from the services.ini the window reads too; nothing
// else of the window's configuration is needed.
tools::Context configure() {
    spdlog::set_default_logger(spdlog::stderr_logger_mt("tessivo-cli"));
    spdlog::set_level(spdlog::level::warn);
    appstate::Services services = appstate::default_services();
    const std::string home = appstate::home_folder();
    if (!home.empty()) {
        std::string appkey, apptoken;  // the window's alone: it shares to X
        appstate::read_services(appstate::services_path(home), services, appkey, apptoken);
    }
    return tools::context_of(services, g.version, tools::rdap_cache_folder(home));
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
tools::ping::Target check_arguments(const Command& c) {
    if (c.csv && !(c.speed->parsed() || c.ping->parsed())) throw Usage("--csv is for speedtest and ping");
    if (c.no_header && !c.csv) throw Usage("--no-header goes with --csv");
    tools::ping::Target target;
    if (c.ping->parsed()) target = ping_target(c.host);
    if (c.geo->parsed() || c.whois->parsed()) check_argument("query", c.query);
    return target;
}

// Runs the command given; input becomes what it was asked about.
tools::Outcome run(const Command& c, const tools::Context& context, const tools::ping::Target& target,
                   const std::string& tool, std::string& input) {
    ProgressLines progress(tool, !c.quiet && os::is_terminal(stderr));
    const auto say = [&](int percent) { progress(percent); };
    if (c.ip->parsed()) return tools::ip::run(context, say);
    if (c.speed->parsed()) return tools::speed::run(context, say);
    if (c.ping->parsed()) {
        input = c.host;
        return tools::ping::run(context, target, say);
    }
    input = c.query;
    return c.geo->parsed() ? tools::geo::run(context, c.query) : tools::whois::run(context, c.query);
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
        const tools::ping::Target target = check_arguments(c);

        const tools::Context context = configure();
        // Ctrl+C ends the check through the context's flag, as closing the window
        // does; a second one ends the program.
        os::cancel_on_interrupt(*context.cancel);
        const auto started = std::chrono::system_clock::now();
        const std::string tool = app.get_subcommands().front()->get_name();
        std::string input;
        const tools::Outcome outcome = run(c, context, target, tool, input);
        if (context.cancelled()) {
            os::write(stderr, "Cancelled.\n");
            return exit_interrupted;
        }
        if (outcome.failed()) {
            os::write(stderr, cli::printable_lines(outcome.failure));
            return exit_failed;
        }
        errno = 0;
        os::write(stdout, cli::formatted(outcome, tool, input, {c.json, c.csv, !c.no_header}, started));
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
