// Starts every fake service on loopback and writes a services.ini pointing at
// them, so the real program can be run end to end offline:
//   fakenet /tmp/demo-home & HOME=/tmp/demo-home build/program/tessivo
// The maker's site publishes the running version, so no update is offered;
// --publish "1.3/Faster tests" publishes that version file instead.
// --site DIR serves a folder laid out as the maker's site (scripts/release.sh
// writes one) in its place; --pubkey KEY names the key the update signature is checked with;
// --trickle serves the installer 2 bytes a second.
#include "fakes.h"
#include "makerfake.h"
#include "sitefake.h"
#include "speedfake.h"
#include "xfake.h"
#include <utf8.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace {

constexpr size_t fakes_installer_size = 1048576 * 5 / 2;
volatile std::sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

struct Args {
    std::string home;
    std::string published = fakes::MakerFake::running_version;
    std::string site_dir, given_pubkey;
    bool silent_services = false;
    bool trickle = false;
};

std::optional<Args> parse_args(int argc, char** argv) {
    Args a;
    const char* env_home = std::getenv("HOME");
    a.home = env_home ? env_home : "";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--silent")
            a.silent_services = true;
        else if (arg == "--trickle")
            a.trickle = true;
        else if ((arg == "--publish" || arg == "--site" || arg == "--pubkey") && i + 1 < argc)
            (arg == "--publish" ? a.published : arg == "--site" ? a.site_dir : a.given_pubkey) = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            a.home = arg;
        else
            a.home.clear();
    }
    if (a.home.empty() || (!a.site_dir.empty() && !std::filesystem::is_directory(utf8::to_path(a.site_dir)))) return std::nullopt;
    return a;
}

fakes::SpeedtestFake::TestServer vienna() {
    auto v = fakes::SpeedtestFake::vienna();
    v.latency_ms = 12;
    return v;
}

// Every fake, started in its constructor, and the addresses the program is given.
struct Network {
    explicit Network(const Args& args)
        : args(args), ca(fakes::test_ca()), speed({vienna()}, 5), rdap(&ca),
          registry([](const std::string& q) {
              return "Domain Name: " + q + "\r\nRegistrar: Fake Registrar Ltd.\r\nCreation Date: 2001-02-03T04:05:06Z\r\n"
                     "Name Server: ns1.example.net\r\nName Server: ns2.example.net\r\nRegistrant Name: Fake Holder\r\n";
          }),
          iana([this](const std::string&) { return "refer:        " + registry.address() + "\r\n"; }) {
        start_maker();
        // WHOIS: no RDAP service is listed, so every lookup goes to IANA's fake and its referral.
        rdap.server().Get(R"(/rdap/(.*)\.json)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"services":[]})", "application/json");
        });
        rdap.start();
        // The one query geo-location has nothing for: the program's error box.
        geo.set_reply("nowhere.invalid", 200, fakes::GeoFake::fail_json, "application/json");
        if (!args.site_dir.empty()) site.emplace(args.site_dir, &ca);
        if (site || !args.given_pubkey.empty()) pubkey = args.given_pubkey;
        maker_http = site ? site->http_url() : maker.http_url();
        maker_https = site ? site->https_url() : maker.https_url();
        // With --silent, services that take every connection and never say a word.
        const std::string mute = "127.0.0.1:" + std::to_string(silent.port());
        const bool s = args.silent_services;
        geo_url = s ? "http://" + mute : geo.base_url();
        rdap_url = s ? "http://" + mute : rdap.base_url();
        whois_url = s ? mute : iana.address();
        x_url = s ? "http://" + mute : x.base_url();
    }

    // An installer of two and a half chunks, signed with the fake maker's key.
    void start_maker() {
        maker.publish(args.published);
        maker.set_installer(fakes_installer_size);
        if (args.trickle) maker.mode = fakes::MakerFake::Installer::Trickle;
        const fakes::MinisignKey key(fakes::MinisignKey::maker);
        maker.sign_with(key);
        pubkey = key.public_key_line();
    }

    std::filesystem::path write_ini() const {
        const std::filesystem::path dir = utf8::to_path(args.home) / ".config" / "tessivo";
        std::filesystem::create_directories(dir);
        const auto ca_copy = dir / "fakenet-ca.pem";
        std::filesystem::copy_file(utf8::to_path(ca.ca_cert), ca_copy, std::filesystem::copy_options::overwrite_existing);
        std::ofstream ini(dir / "services.ini");
        ini << "# Written by fakenet: every service is a fake on 127.0.0.1.\n"
            << "[services]\n"
            << "maker_https = " << maker_https << "\n"
            << "maker_http = " << maker_http << "\n"
            << "update_pubkey = " << pubkey << "\n"
            << "geo = " << geo_url << "\n"
            << "echo1 = " << echo1.base_url() << "/\n"
            << "echo2 = " << echo2.base_url() << "/\n"
            << "ca_bundle = " << ca_copy.string() << "\n"
            << "speedtest = " << speed.base_url() << "\n"
            << "rdap_bootstrap = " << rdap_url << "/rdap/\n"
            << "whois_server = " << whois_url << "\n"
            << "whois_allow_private = yes\n"
            << "twitter_api = " << x_url << "\n"
            << "appkey = " << fakes::XFake::consumer_key << "\n"
            << "apptoken = " << fakes::XFake::consumer_secret << "\n"
            << "connect_timeout = 5\n"
            << "stall_timeout = 10\n";
        return dir / "services.ini";
    }

    void tell(const std::filesystem::path& ini) const {
        std::cout << "fakenet: services.ini written to " << ini.string() << "\n"
                  << "  error reports: " << maker_https << "/logerrors.php\n"
                  << "  version file:  " << maker_http << "/files/update%20files/Tessivo%20Version.txt\n"
                  << (site ? "  maker's site:  serves " + args.site_dir + "\n" : "")
                  << "  geo-location:  " << geo_url << "/json/ (nothing found for nowhere.invalid)\n"
                  << "  address echo:  " << echo1.base_url() << "/ and " << echo2.base_url() << "/\n"
                  << "  ping me at:    127.0.0.1:" << pingable.port() << "\n"
                  << "  speed test:    " << speed.base_url() << "\n"
                  << "  WHOIS (IANA):  " << whois_url << " (RDAP bootstrap lists nothing)\n"
                  << "  X API:         " << x_url << " (PIN " << fakes::XFake::pin << ")\n"
                  << (args.silent_services ? "  geo, WHOIS and X never answer\n" : "") << std::flush;
    }

    // Until a signal: says so whenever an error report arrives.
    void serve() {
        size_t seen = 0;
        while (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto reqs = site ? site->https_requests() : maker.secure.requests();
            for (; seen < reqs.size(); ++seen)
                if (reqs[seen].path == "/logerrors.php")
                    std::cout << "fakenet: error report received (" << reqs[seen].body.size() << " bytes)\n"
                              << std::flush;
        }
    }

    const Args& args;
    const fakes::TestCA& ca;
    fakes::MakerFake maker;
    std::string pubkey;
    std::optional<fakes::SiteFake> site;
    fakes::GeoFake geo;
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::TcpAcceptor pingable;
    fakes::XFake x;
    fakes::SpeedtestFake speed;
    fakes::HttpFake rdap;
    fakes::WhoisFake registry;
    fakes::WhoisFake iana;
    fakes::SilentServer silent;
    std::string maker_http, maker_https, geo_url, rdap_url, whois_url, x_url;
};

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse_args(argc, argv);
    if (!args) {
        std::cerr << "usage: fakenet [--publish VERSION_FILE | --site DIR] [--pubkey KEY] [--silent] [--trickle] "
                     "HOME_FOLDER\n"
                  << "  --silent: geo, WHOIS (RDAP and port 43) and the X API accept connections and never answer\n"
                  << "  --trickle: the maker's site sends the installer 2 bytes a second\n";
        return 2;
    }
    Network net(*args);
    net.tell(net.write_ini());
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    net.serve();
    return 0;
}
