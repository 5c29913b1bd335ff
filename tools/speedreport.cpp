// Speed Test: the speed-test network's client, and how its results read.
#include "speedreport.h"

#include "messages.h"
#include "text.h"

namespace tools::speed {

namespace {

const char* const units[] = {"in bits", "in kilobits", "in megabits", "in gigabits"};
constexpr double megabit = 1048576.0;
const double divisors[] = {1.0, 1024.0, megabit, 1024 * megabit};
const char* const unknown = "not known";

std::string field(const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? unknown : it->second;
}

}  // namespace

std::string ping_text(double ping_ms) { return text::two_place(ping_ms) + " MS"; }

std::vector<std::string> lines(const speedtest::Results& r) {
    std::vector<std::string> out = {"Ping: " + ping_text(r.ping)};
    for (int i = 0; i < 4; ++i) out.push_back(std::string("Download ") + units[i] + ": " + text::two_place(r.download / divisors[i]));
    for (int i = 0; i < 4; ++i) out.push_back(std::string("Upload ") + units[i] + ": " + text::two_place(r.upload / divisors[i]));
    out.push_back("bits received: " + std::to_string(r.bytes_received));
    out.push_back("bits sent: " + std::to_string(r.bytes_sent));
    out.push_back("Your IP: " + field(r.client, "ip"));
    out.push_back("Your Latitude: " + field(r.client, "lat"));
    out.push_back("Your longitude: " + field(r.client, "lon"));
    const auto s = [&](const std::string speedtest::Server::*m) { return r.server ? (*r.server).*m : unknown; };
    out.push_back("Server Name: " + s(&speedtest::Server::name));
    out.push_back("Server URL: " + s(&speedtest::Server::url));
    out.push_back("Server Country: " + s(&speedtest::Server::country));
    out.push_back("Server Country Code: " + s(&speedtest::Server::cc));
    out.push_back("Server Sponsor: " + s(&speedtest::Server::sponsor));
    out.push_back("Server Latitude: " + s(&speedtest::Server::lat));
    out.push_back("Server longitude: " + s(&speedtest::Server::lon));
    return out;
}

std::vector<std::string> summary(const speedtest::Results& r) {
    return {"Ping: " + ping_text(r.ping),
            "Upload: " + text::two_place(r.upload / megabit) + " megabits per second",
            "Download: " + text::two_place(r.download / megabit) + " megabits per second"};
}

std::string share_text(const speedtest::Results& r) {
    return "I just ran a speed test with the Tessivo tool by Corvalen and got a ping of " + ping_text(r.ping) +
           ", a download speed of " + text::two_place(r.download / megabit) + " Mbps and an upload speed of " +
           text::two_place(r.upload / megabit) + " Mbps. #Corvalen";
}

namespace {

// The figures of a test that measured something, named.
void name_figures(const speedtest::Results& s, Outcome& out) {
    nlohmann::ordered_json client = nlohmann::ordered_json::object();
    for (const char* key : {"ip", "lat", "lon", "isp"})
        if (const auto it = s.client.find(key); it != s.client.end()) client[key] = it->second;
    nlohmann::ordered_json server = nullptr;
    if (s.server)
        server = {{"name", s.server->name}, {"sponsor", s.server->sponsor}, {"country", s.server->country},
                  {"country_code", s.server->cc}, {"url", s.server->url}, {"lat", s.server->lat},
                  {"lon", s.server->lon}};
    out.fields = {{"ping_ms", text::round2(s.ping)},
                  {"download_bits_per_second", s.download},
                  {"upload_bits_per_second", s.upload},
                  {"bytes_received", s.bytes_received},
                  {"bytes_sent", s.bytes_sent},
                  {"client", client},
                  {"server", server}};
    out.csv_header = {"ping_ms", "download_megabits_per_second", "upload_megabits_per_second", "bytes_received",
                      "bytes_sent", "server_name", "server_sponsor", "server_country"};
    const auto server_field = [&](const std::string speedtest::Server::*m) { return s.server ? (*s.server).*m : ""; };
    out.csv_row = {text::two_place(s.ping),
                   text::two_place(s.download / megabit),
                   text::two_place(s.upload / megabit),
                   std::to_string(s.bytes_received),
                   std::to_string(s.bytes_sent),
                   server_field(&speedtest::Server::name),
                   server_field(&speedtest::Server::sponsor),
                   server_field(&speedtest::Server::country)};
}

Outcome failed() {
    Outcome out;
    out.failure = messages::speed_test_failed;
    out.lines = {out.failure};
    return out;
}

}  // namespace

Outcome run(const Context& context, const Progress& progress, const Started& started) {
    const auto step = [&](int percent) {
        if (progress) progress(percent);
    };
    step(0);
    std::shared_ptr<speedtest::Client> client;
    try {
        client = std::make_shared<speedtest::Client>(speedtest::endpoints_for(context.speedtest),
                                                     http_options(context, Service::speedtest));
        if (started) started(client);
        step(6);
        client->best_server();
    } catch (const std::exception&) {
        return failed();
    }
    step(13);
    try {
        step(20);
        client->download(4);
        step(40);
        client->upload(4);
    } catch (const std::exception&) {
        // The report shows what the record holds for a measurement that did not complete.
    }
    step(60);
    const speedtest::Results results = client->results();
    // A direction in which no transfer succeeded measured nothing: zero would be no result but a failure.
    if (results.bytes_received == 0 || results.bytes_sent == 0) return failed();
    step(80);
    step(90);
    Outcome out;
    out.lines = lines(results);
    out.summary = summary(results);
    out.share = share_text(results);
    name_figures(results, out);
    return out;
}

}  // namespace tools::speed
