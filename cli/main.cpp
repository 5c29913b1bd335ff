// tessivo-cli: the window's checks from a terminal, on the same code.
#include "format.h"

#include <appstate.h>
#include <console.h>
#include <context.h>
#include <geo.h>
#include <i18n.h>
#include <ipreport.h>
#include <messages.h>
#include <pingreport.h>
#include <speedreport.h>
#include <text.h>
#include <tr.h>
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

// What follows a usage error.
const char* const usage =
    // TRANSLATORS: after a usage error. Keep the program's name, the options and the
    // commands' names as they are; COMMAND, HOST, PORT and QUERY may be translated.
    N_("Usage: tessivo-cli [--json | --csv [--no-header]] [--quiet] COMMAND\n"
       "Commands: ip | speedtest | ping HOST[:PORT] | geo [QUERY] | whois QUERY\n"
       "Run tessivo-cli --help, or tessivo-cli COMMAND --help, for more.\n");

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
        // TRANSLATORS: a progress line on standard error, which a screen reader reads as
        // it comes; %s is the command's name ("speedtest"), %d how much of it is done.
        os::write(stderr, text::format(_("%s: %d percent."), {tool_, std::to_string(percent)}) + "\n");
        std::fflush(stderr);
    }

private:
    std::string tool_;
    bool on_;
    std::mutex mutex_;
    int last_ = -1;
    std::chrono::steady_clock::time_point said_;
};

// What a usage error says of an argument no host or query can be.
struct Argument {
    const char* control;   // it holds a control character
    const char* too_long;  // it is longer than any name (%d: the most characters)
};
const Argument host_argument = {N_("the host holds a control character"),
                                N_("the host is longer than %d characters")};
const Argument query_argument = {N_("the query holds a control character"),
                                 N_("the query is longer than %d characters")};

void check_argument(const Argument& what, const std::string& value) {
    if (utf8::has_control(value)) throw Usage(_(what.control));
    if (value.size() > longest_name) throw Usage(text::format(_(what.too_long), {std::to_string(longest_name)}));
}

tools::ping::Target ping_target(const std::string& argument) {
    const std::string input = tools::ping::trim_spaces(argument);
    check_argument(host_argument, input);
    const auto target = tools::ping::parse_target(input);
    if (!target || target->port < 1 || target->port > 65535)
        throw Usage(_("the port must be a whole number from 1 to 65535"));
    if (target->host.empty()) throw Usage(_(messages::invalid_host));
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

// CLI11's own words in its help, and its help flag, in the user's language.
void describe_in_own_words(CLI::App& app) {
    // TRANSLATORS: the headings and marks of the command line's help (CLI11's).
    for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("Positionals"), N_("REQUIRED"),
                              N_("Excludes")})
        app.get_formatter()->label(label, _(label));
    // TRANSLATORS: the kind of value a command's argument takes, in the command line's help.
    app.get_formatter()->label("TEXT", _("TEXT"));
    // The flags CLI11 adds itself go into the group that is set before them.
    app.option_defaults()->group(_("Options"));
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
}

void describe(CLI::App& app, Command& c) {
    describe_in_own_words(app);
    app.set_version_flag("--version", "tessivo-cli " + g.version, _("Display program version information and exit"));
    app.require_subcommand(1);
    app.fallthrough();
    auto* json_flag = app.add_flag("--json", c.json, _("one JSON object with named fields"));
    auto* csv_flag = app.add_flag("--csv", c.csv, _("a CSV header line and one row (speedtest and ping)"));
    json_flag->excludes(csv_flag);
    app.add_flag("--no-header", c.no_header, _("with --csv: the row alone, to append to a file"));
    app.add_flag("-q,--quiet", c.quiet, _("no progress lines on standard error"));

    const auto command = [&](const char* name, const char* description) {
        CLI::App* sub = app.add_subcommand(name, _(description))->group(_("Subcommands"));
        // A command's own help flag is made before it takes the option defaults.
        sub->get_help_ptr()->group(_("Options"));
        return sub;
    };
    c.ip = command("ip", N_("this computer's name, local address and public addresses"));
    c.speed = command("speedtest", N_("download and upload speed and ping to the nearest test server"));
    c.ping = command("ping", N_("four timed TCP connections to a host (port 80 unless given)"));
    // TRANSLATORS: HOST and PORT as the usage names them.
    c.ping->add_option("target", c.host, _("HOST or HOST:PORT"))->required();
    // TRANSLATORS: QUERY as the usage names it.
    c.geo = command("geo", N_("where an address or domain is (your own without QUERY)"));
    c.geo->add_option("query", c.query, _("IP address or domain name"));
    c.whois = command("whois", N_("the registration record of a domain or address"));
    c.whois->add_option("query", c.query, _("IP address or domain name"))->required();
}

// CLI11's messages for the mistakes this command line can meet, to be said in
// the user's language; one that is none of them stays as CLI11 wrote it.
// Tried in order: the first before the one it is a case of.
const char* const parse_errors[] = {
    // TRANSLATORS: no command was given.
    N_("A subcommand is required"),
    // TRANSLATORS: %s is the argument's name ("target", "query"), as the help writes it.
    N_("%s is required"),
    // TRANSLATORS: %s is what was typed.
    N_("The following argument was not expected: %s"),
    // TRANSLATORS: %s is what was typed.
    N_("The following arguments were not expected: %s"),
    // TRANSLATORS: two options that do not go together ("--json excludes --csv").
    N_("%s excludes %s"),
    // TRANSLATORS: an option and the value typed for it ("--json = yes"); the option takes none.
    N_("Could not convert: %s = %s"),
    // TRANSLATORS: %s is the option; it takes no value.
    N_("%s: too many inputs for a flag"),
};

std::string in_own_words(const std::string& message) {
    for (const char* pattern : parse_errors)
        if (const auto values = text::values_in(pattern, message))
            return text::format(_(pattern), std::vector<std::string_view>(values->begin(), values->end()));
    return message;
}

// CLI11 would say only that a command is required.
void check_command_word(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
        if (std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->get_name() == word; }))
            // TRANSLATORS: %s is the word typed where a command's name goes.
            throw Usage(!utf8::has_control(word) && word.size() <= 40 ? text::format(_("unknown command \"%s\""), {word})
                                                                      : _("unknown command"));
        break;
    }
}

// What CLI11 leaves unchecked; gives the ping's target.
tools::ping::Target check_arguments(const Command& c) {
    if (c.csv && !(c.speed->parsed() || c.ping->parsed())) throw Usage(_("--csv is for speedtest and ping"));
    if (c.no_header && !c.csv) throw Usage(_("--no-header goes with --csv"));
    tools::ping::Target target;
    if (c.ping->parsed()) target = ping_target(c.host);
    if (c.geo->parsed() || c.whois->parsed()) check_argument(query_argument, c.query);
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
    CLI::App app(_("Tessivo's network checks from a terminal: the lines its window shows, or JSON or CSV."),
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
            // TRANSLATORS: Ctrl+C ended the check.
            os::write(stderr, std::string(_("Cancelled.")) + "\n");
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
            // TRANSLATORS: %s is the system's reason ("No space left on device").
            os::write(stderr, "tessivo-cli: " + text::format(_("the results could not be written: %s"),
                                                             {std::strerror(error)}) + "\n");
            return exit_failed;
        }
        return 0;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        os::write(stderr, "tessivo-cli: " + in_own_words(e.what()) + "\n" + _(usage));
        return exit_usage;
    } catch (const Usage& e) {
        os::write(stderr, std::string("tessivo-cli: ") + e.what() + "\n" + _(usage));
        return exit_usage;
    } catch (const std::exception& e) {
        os::write(stderr, "tessivo-cli: " + text::printable(e.what()) + "\n");
        return exit_failed;
    } catch (...) {
        os::write(stderr, "tessivo-cli: " + std::string(_("the check failed")) + "\n");
        return exit_failed;
    }
}
