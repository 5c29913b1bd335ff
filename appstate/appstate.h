#pragma once

#include "export.h"
#include "value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class wxFrame;

namespace appstate {

// Addresses of the outside services and how the HTTP client reaches them.
// Built-in defaults come from the build; services.ini under the home folder
// overrides them (tests and the offline demo point them at loopback fakes).
struct Services {
    std::string maker_https;     // the maker's site over HTTPS (error reports, the version file, installers)
    std::string maker_http;      // the maker's site over plain HTTP (the software page)
    std::string geo;             // geo-location service
    std::string echo1, echo2;    // the two address-echo services
    std::string speedtest;       // speed-test network
    std::string twitter_api;     // X API
    std::string rdap_bootstrap;  // IANA's RDAP bootstrap folder
    std::string whois_server;    // first port-43 WHOIS server ("host" or "host:port")
    std::string ca_bundle;       // extra CA bundle file to trust; empty: the system's store only
    std::string update_pubkey;   // minisign public key of the maker's installers; empty: none is opened
    long connect_timeout = 10;   // seconds to establish a connection (TCP and TLS)
    long stall_timeout = 20;     // seconds a transfer may move no byte before it is abandoned
    bool whois_private = false;  // let WHOIS referrals reach loopback and private addresses (offline fakes)
    bool update_check = true;    // ask the maker's site for a newer version at start-up
};

// One of the four worker-to-GUI exchange slots. All four share one mutex, so
// a worker's stores become visible to the GUI thread in the order it made them.
class APPSTATE_API Exchanged {
public:
    Value load() const;
    void store(Value v);
    Value take();  // the value, leaving the integer 0 behind, in one step
    bool operator==(int n) const { return load() == n; }

private:
    Value v_;
};

struct APPSTATE_API State {
    // Configuration: read, never written by the application.
    std::string version;    // this build's version: the project's, or the release's
    std::string downloads;  // no trailing separator
    std::string updates;    // the private folder where an installer is downloaded and checked
    std::string appkey;     // Twitter consumer key
    std::string apptoken;   // Twitter consumer secret
    Services services;

    // Persistent settings (the settings file restores and saves these).
    Value portable = 0;
    Value userkey = 0;
    Value usertoken = 0;

    // Exchange slots, written by the one running worker, read by the GUI thread.
    Exchanged message, showinfo, summary, share;

    // Live objects, used on the GUI thread (speedtest: by its worker alone).
    wxFrame* frame = nullptr;
    std::shared_ptr<void> speedtest;
    std::shared_ptr<void> twitter_client;

    State();
};

APPSTATE_API extern State g;

// The built-in service defaults of this build.
APPSTATE_API Services default_services();

// The user's home folder; empty when it cannot be found.
APPSTATE_API std::string home_folder();

// Where services.ini lives for the given home folder.
APPSTATE_API std::string services_path(const std::string& home);

// Reads a services.ini into the three outputs. A file that is missing,
// malformed, or names a CA bundle that does not exist changes nothing and
// returns false.
APPSTATE_API bool read_services(const std::string& path, Services& services,
                                std::string& appkey, std::string& apptoken);

// The user's downloads folder, without a trailing separator.
APPSTATE_API std::string downloads_folder(const std::string& home);

// The per-user folder, closed to others, where an installer is downloaded and
// checked before it goes to the downloads folder.
APPSTATE_API std::string updates_folder(const std::string& home);

// Loads the configuration into g: services.ini, the downloads and updates folders.
// The launcher calls it once before the application starts.
APPSTATE_API void configure();

}  // namespace appstate

using appstate::g;
