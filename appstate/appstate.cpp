/*
 * Holds the program's one global State and fills it at start-up. configure() derives the downloads
 * and updates folders from the home folder, then lets services.ini override the built-in service
 * addresses, key and token. The file is parsed into a copy that replaces the real settings only
 * once all of it is accepted, so a bad line leaves the defaults in force. The exchange slots'
 * reads and writes go through one mutex kept here.
 */
#include "appstate.h"

#include <folders.h>
#include <spdlog/spdlog.h>
#include <utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>


namespace appstate {

namespace {

// Built on first use, so a slot can be locked even while other globals are still being
// constructed.
std::mutex& exchange_mutex() {
    static std::mutex m;
    return m;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // A blank string must stop here: substr throws when its start is npos.
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool parse_seconds(const std::string& text, long& out) {
    // Six digits at most, so the largest value is 999999 and stol cannot overflow a 32-bit long.
    // "007" gives 7, while "0", "-5" and "1.5" are refused and leave out untouched.
    if (text.empty() || text.size() > 6) return false;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long v = std::stol(text);
    if (v <= 0) return false;
    out = v;
    return true;
}

}  // namespace

Value Exchanged::load() const {
    std::lock_guard lock(exchange_mutex());
    return v_;
}

void Exchanged::store(Value v) {
    std::lock_guard lock(exchange_mutex());
    v_ = std::move(v);
}

Value Exchanged::take() {
    std::lock_guard lock(exchange_mutex());
    // Reading and clearing share one lock, so a store from another thread is either returned here
    // or still in the slot afterwards, never lost between the two.
    Value out = std::move(v_);
    // A moved-from text is still a text, which never equals 0, so the slot has to be reset
    // explicitly.
    v_ = Value(0);
    return out;
}

// Fields not set here, such as the timeouts and the CA bundle, keep the initial values given in
// the struct.
Services default_services() {
    Services s;
    s.maker_https = TESSIVO_MAKER_HTTPS;
    s.maker_http = TESSIVO_MAKER_HTTP;
    s.geo = TESSIVO_GEO_URL;
    s.echo1 = TESSIVO_ECHO1_URL;
    s.echo2 = TESSIVO_ECHO2_URL;
    s.speedtest = TESSIVO_SPEEDTEST_URL;
    s.twitter_api = TESSIVO_TWITTER_API;
    s.rdap_bootstrap = TESSIVO_RDAP_BOOTSTRAP;
    s.whois_server = TESSIVO_WHOIS_SERVER;
    s.update_pubkey = TESSIVO_UPDATE_PUBKEY;
    s.update_check = TESSIVO_UPDATE_CHECK;
    return s;
}

State::State() : version(TESSIVO_VERSION), appkey(TESSIVO_APPKEY), apptoken(TESSIVO_APPTOKEN), services(default_services()) {}

State g;

std::string home_folder() { return os::home_folder(); }

std::string services_path(const std::string& home) { return os::config_folder(home) + os::separator + "services.ini"; }

namespace {

// One services.ini being read into a copy of the settings, which replaces the
// real ones only when the whole file is good.
class ServicesReader {
public:
    ServicesReader(const Services& services, const std::string& appkey, const std::string& apptoken)
        : s(services), key_out(appkey), token_out(apptoken) {}

    // False when the file is to be ignored (the reason is logged).
    bool read(std::istream& in) {
        std::string line;
        int lineno = 0;
        while (std::getline(in, line)) {
            ++lineno;
            if (!take_line(trim(line), lineno)) return false;
        }
        // getline stops both at the end of the file and on a read error; only bad() tells them
        // apart. The bundle is checked last because a later line may replace an earlier ca_bundle.
        return !in.bad() && usable_ca_bundle();
    }

    // The maps below hold pointers into these members, so a copied reader would still write into
    // the one it was copied from.
    Services s;
    std::string key_out, token_out;

private:
    // Which key sets which setting of the copy; built once a file.
    const std::map<std::string, std::string*> texts = {
        {"maker_https", &s.maker_https}, {"maker_http", &s.maker_http},
        {"geo", &s.geo}, {"echo1", &s.echo1}, {"echo2", &s.echo2},
        {"speedtest", &s.speedtest}, {"twitter_api", &s.twitter_api},
        {"rdap_bootstrap", &s.rdap_bootstrap}, {"whois_server", &s.whois_server},
        {"ca_bundle", &s.ca_bundle}, {"update_pubkey", &s.update_pubkey}, {"appkey", &key_out}, {"apptoken", &token_out},
    };
    const std::map<std::string, long*> numbers = {
        {"connect_timeout", &s.connect_timeout}, {"stall_timeout", &s.stall_timeout},
    };
    const std::map<std::string, bool*> switches = {
        {"whois_allow_private", &s.whois_private}, {"update_check", &s.update_check},
    };

    bool take_line(const std::string& line, int lineno) {
        if (line.empty() || line[0] == '#' || line[0] == ';') return true;
        // Section names are not kept: a key means the same under whichever header it stands.
        if (line.front() == '[') return line.back() == ']';
        // Only the first equals sign splits the line, so a value may contain more: "appkey = ab=="
        // gives "ab==".
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            spdlog::warn("services.ini line {}: not key = value; file ignored", lineno);
            return false;
        }
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Quotes come off after trimming, so spaces inside them survive. The size test keeps a
        // lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return take(key, value, lineno);
    }

    // Stores one setting in the copy; a repeated key overwrites the earlier value. A bad number or
    // switch rejects the whole file, but an unknown key is only skipped.
    bool take(const std::string& key, const std::string& value, int lineno) {
        if (auto t = texts.find(key); t != texts.end()) {
            *t->second = value;
        } else if (auto n = numbers.find(key); n != numbers.end()) {
            if (!parse_seconds(value, *n->second)) {
                spdlog::warn("services.ini line {}: {} is not a whole number of seconds; file ignored", lineno, key);
                return false;
            }
        } else if (auto w = switches.find(key); w != switches.end()) {
            if (value != "yes" && value != "no") {
                spdlog::warn("services.ini line {}: {} is yes or no; file ignored", lineno, key);
                return false;
            }
            *w->second = value == "yes";
        } else {
            spdlog::warn("services.ini line {}: unknown key {} skipped", lineno, key);
        }
        return true;
    }

    bool usable_ca_bundle() const {
        if (s.ca_bundle.empty()) return true;
        // The path comes from a file anyone may have written: an over-long or odd
        // one is an unusable file, never an exception that stops start-up.
        std::error_code ec;
        // The condition tests the text first, so the path conversion sees only valid UTF-8 without
        // control characters.
        const bool control = utf8::has_control(s.ca_bundle);
        // A narrow path would go through Windows' ANSI code page, not UTF-8.
        if (control || !utf8::valid(s.ca_bundle) ||
            !std::filesystem::is_regular_file(utf8::to_path(s.ca_bundle), ec)) {
            spdlog::warn("services.ini names a CA bundle that cannot be used; file ignored");
            return false;
        }
        return true;
    }
};

}  // namespace

bool read_services(const std::string& path, Services& services, std::string& appkey,
                   std::string& apptoken) {
    std::ifstream in(utf8::to_path(path));
    if (!in) return false;
    // The current settings are the starting point, so keys absent from the file keep their values.
    ServicesReader r(services, appkey, apptoken);
    if (!r.read(in)) return false;
    services = std::move(r.s);
    appkey = std::move(r.key_out);
    apptoken = std::move(r.token_out);
    return true;
}

std::string downloads_folder(const std::string& home) { return os::downloads_folder(home); }

std::string updates_folder(const std::string& home) {
    // No home, no private folder: an update then fails with its message rather
    // than landing somewhere shared.
    const std::string cache = os::cache_folder(home);
    return cache.empty() ? cache : cache + os::separator + "update";
}

void configure() {
    const std::string home = home_folder();
    g.downloads = downloads_folder(home);
    g.updates = updates_folder(home);
    // The result can be ignored: on false the settings in g are unchanged and the built-in ones
    // stay.
    if (!home.empty()) read_services(services_path(home), g.services, g.appkey, g.apptoken);
}

}  // namespace appstate
