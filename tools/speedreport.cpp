// Speed Test: the speed-test network's client, and how its results read.
#include "speedreport.h"

#include "messages.h"
#include "text.h"

#include <tr.h>

namespace tools::speed {

namespace {

// TRANSLATORS: the speed test's rates, each in four units; %s is the rate.
const char* const download_in[] = {N_("Download in bits: %s"), N_("Download in kilobits: %s"),
                                   N_("Download in megabits: %s"), N_("Download in gigabits: %s")};
// TRANSLATORS: the speed test's rates, each in four units; %s is the rate.
const char* const upload_in[] = {N_("Upload in bits: %s"), N_("Upload in kilobits: %s"), N_("Upload in megabits: %s"),
                                 N_("Upload in gigabits: %s")};
constexpr double megabit = 1048576.0;
const double divisors[] = {1.0, 1024.0, megabit, 1024 * megabit};
// TRANSLATORS: in the speed test's report, for what the test server did not tell.
const char* const unknown = N_("not known");

std::string field(const std::map<std::string, std::string>& m, const char* key) {
    const auto it = m.find(key);
    return it == m.end() ? _(unknown) : it->second;
}

}  // namespace

// TRANSLATORS: a time in milliseconds (MS), as a screen reader reads it; %s is the number.
std::string ping_text(double ping_ms) { return text::format(_("%s MS"), {text::two_place(ping_ms)}); }

std::vector<std::string> lines(const speedtest::Results& r) {
    std::vector<std::string> out = {text::format(_("Ping: %s"), {ping_text(r.ping)})};
    for (int i = 0; i < 4; ++i) out.push_back(text::format(_(download_in[i]), {text::two_place(r.download / divisors[i])}));
    for (int i = 0; i < 4; ++i) out.push_back(text::format(_(upload_in[i]), {text::two_place(r.upload / divisors[i])}));
    // TRANSLATORS: the data the speed test moved (the program has always called them bits).
    out.push_back(text::format(_("bits received: %s"), {std::to_string(r.bytes_received)}));
    out.push_back(text::format(_("bits sent: %s"), {std::to_string(r.bytes_sent)}));
    // TRANSLATORS: this computer's address and place, as the speed-test network sees them.
    out.push_back(text::format(_("Your IP: %s"), {field(r.client, "ip")}));
    out.push_back(text::format(_("Your Latitude: %s"), {field(r.client, "lat")}));
    out.push_back(text::format(_("Your longitude: %s"), {field(r.client, "lon")}));
    const auto s = [&](const std::string speedtest::Server::*m) { return r.server ? (*r.server).*m : _(unknown); };
    // TRANSLATORS: the speed-test server the test ran against, and what it says of itself.
    out.push_back(text::format(_("Server Name: %s"), {s(&speedtest::Server::name)}));
    out.push_back(text::format(_("Server URL: %s"), {s(&speedtest::Server::url)}));
    out.push_back(text::format(_("Server Country: %s"), {s(&speedtest::Server::country)}));
    out.push_back(text::format(_("Server Country Code: %s"), {s(&speedtest::Server::cc)}));
    // TRANSLATORS: the company or body that runs the speed-test server.
    out.push_back(text::format(_("Server Sponsor: %s"), {s(&speedtest::Server::sponsor)}));
    out.push_back(text::format(_("Server Latitude: %s"), {s(&speedtest::Server::lat)}));
    out.push_back(text::format(_("Server longitude: %s"), {s(&speedtest::Server::lon)}));
    return out;
}

std::vector<std::string> summary(const speedtest::Results& r) {
    return {text::format(_("Ping: %s"), {ping_text(r.ping)}),
            text::format(_("Upload: %s megabits per second"), {text::two_place(r.upload / megabit)}),
            text::format(_("Download: %s megabits per second"), {text::two_place(r.download / megabit)})};
}

std::string share_text(const speedtest::Results& r) {
    // TRANSLATORS: posted to X. %1$s is the ping's time with its unit ("23.46 MS"),
    // %2$s the download and %3$s the upload rate; keep "#Corvalen" as it is.
    return text::format(_("I just ran a speed test with the Tessivo tool by Corvalen and got a ping of %1$s, a "
                          "download speed of %2$s Mbps and an upload speed of %3$s Mbps. #Corvalen"),
                        {ping_text(r.ping), text::two_place(r.download / megabit), text::two_place(r.upload / megabit)});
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
    out.failure = _(messages::speed_test_failed);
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
