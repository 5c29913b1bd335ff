#pragma once

// A client of the public speed-test network's HTTP protocol (speedtest.net's
// legacy test servers).
//
// What is measured:
// - ping: the mean round trip of three requests for latency.txt, each on a new
//   connection, from the moment the request is sent to its first response byte
//   (connection set-up excluded). A full round trip, not half of one.
// - download / upload: bits per second over the steady part of a fixed window.
//   The protocol's requests (its image sizes, its upload sizes from the
//   configuration) run side by side, at least as many as the thread count asked
//   for; when the rate times the ping is large, more are kept open (up to four
//   times as many), so that the round trip between one request's end and the
//   next one's start does not leave the line idle. The bytes moved in the first
//   part of the window (connection set-up and TCP slow start) are left out, and
//   the rate is the bytes moved after that divided by the time they took.
//   Upload bytes are those the server has acknowledged: written to the socket
//   less what the socket still holds (on Linux), so filling buffers is not read
//   as speed. A reply with an error status counts nothing; a request that breaks
//   off keeps what was acknowledged before. At the end of the window unsent data
//   is dropped, not left to trickle out.
// - bytes_received / bytes_sent: every byte moved in the window, ramp-up included.

#include <http.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace speedtest {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the network's directory lives. Tests point these at a fake.
struct Endpoints {
    std::string config_url;
    std::string directory_url;           // JSON directory, tried first
    std::vector<std::string> list_urls;  // XML lists, in order
};
// The endpoints under a base such as "https://www.speedtest.net".
Endpoints endpoints_for(const std::string& base);

struct Config {
    std::map<std::string, std::string> client;  // ip, lat, lon, isp, … as sent
    double lat = 0, lon = 0;
    std::set<std::string> ignore_ids;
    int threads_per_url = 4;
    double download_seconds = 10, upload_seconds = 10;
    std::vector<long> upload_sizes;
    int uploads_per_size = 17;
};

struct Server {
    std::string url, lat, lon, name, country, cc, sponsor, id, host;
    double d = 0;        // km from the client
    double latency = 0;  // ms
    std::string base() const;  // the folder of url: where latency.txt and the images are
};

struct Results {
    double download = 0, upload = 0;  // bits per second
    double ping = 0;                  // ms
    long long bytes_received = 0, bytes_sent = 0;
    std::map<std::string, std::string> client;
    std::optional<Server> server;
};

// Parsing and choosing, exposed for tests.
Config parse_config(const std::string& xml);
std::vector<Server> parse_json_servers(const std::string& json);
std::vector<Server> parse_xml_servers(const std::string& xml);
double distance_km(double lat1, double lon1, double lat2, double lon2);
// The n nearest usable servers, nearest first; ties keep list order.
std::vector<Server> nearest(std::vector<Server> servers, const Config& config, size_t n = 5);
// The upload body of exactly size bytes.
std::string upload_body(size_t size);

class Client {
public:
    // Reads the configuration (client position and test parameters); throws Error.
    Client(Endpoints endpoints, http::Options options);

    // Fetches the server directory, measures latency to the five nearest and
    // keeps the fastest; throws Error when none answers.
    Server best_server();

    void download(int threads);
    void upload(int threads);

    const Results& results() const { return results_; }
    const Config& config() const { return config_; }

    // Seconds of each window left out as ramp-up (tests shorten the windows).
    double warmup_fraction = 0.25;

    // How the last measurement of each direction used the line, for benchmarks.
    struct Traffic {
        int streams = 0;      // requests kept moving side by side
        int requests = 0;     // started in the window
        int most_open = 0;    // requests open at once
        int connections = 0;  // opened for finished requests
        long long bytes = 0;  // moved in the window
    };
    const Traffic& download_traffic() const { return download_traffic_; }
    const Traffic& upload_traffic() const { return upload_traffic_; }

private:
    std::vector<Server> servers();
    double latency_of(const Server& s);

    Endpoints endpoints_;
    http::Options options_;
    Config config_;
    Results results_;
    Traffic download_traffic_, upload_traffic_;
};

}  // namespace speedtest
