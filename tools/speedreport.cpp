// Speed Test: the speed-test network's client, and how its results read.
#include "speedreport.h"

#include "net.h"
#include "text.h"

#include <appstate.h>

namespace speedreport {

namespace {

// The two tables run in step: units[i] names the figure obtained by dividing by divisors[i]. The
// loops in lines() take all four entries, while summary() and share_text() pick index 2 directly,
// so a reordering must keep megabits there. A rate of 52428800 reads 52428800.0, 51200.0, 50.0 and
// 0.05.
const char* const units[] = {"in bits", "in kilobits", "in megabits", "in gigabits"};
const double divisors[] = {1.0, 1024.0, 1048576.0, 1073741824.0};
const char* const unknown = "not known";

// Only an absent key gives the fallback; a key that is present with an empty value yields an empty
// string.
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
    // Taking a pointer to member lets one lambda serve all the server lines and keeps the check
    // for a missing server in one place. Without a server, all seven lines still appear, each with
    // the fallback text.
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
            "Upload: " + text::two_place(r.upload / divisors[2]) + " megabits per second",
            "Download: " + text::two_place(r.download / divisors[2]) + " megabits per second"};
}

std::string share_text(const speedtest::Results& r) {
    return "I just ran a speed test with the Tessivo tool by Corvalen and got a ping of " + ping_text(r.ping) +
           ", a download speed of " + text::two_place(r.download / divisors[2]) + " Mbps and an upload speed of " +
           text::two_place(r.upload / divisors[2]) + " Mbps. #Corvalen";
}

std::optional<speedtest::Results> run(const std::function<void(int)>& progress,
                                      const std::function<void(std::shared_ptr<speedtest::Client>)>& started) {
    // Calling an empty std::function throws, so this check is what makes the default argument of
    // run() usable.
    const auto step = [&](int percent) {
        if (progress) progress(percent);
    };
    step(0);
    // Declared outside the try block because the transfers and the results below still need it.
    std::shared_ptr<speedtest::Client> client;
    try {
        client = std::make_shared<speedtest::Client>(speedtest::endpoints_for(g.services.speedtest),
                                                     tools::http_options(tools::Service::speedtest));
        // The handover comes before the first network step, so the caller already holds the client
        // while the calls below block. An exception from the callback itself also lands in the
        // catch and ends the run with nullopt.
        if (started) started(client);
        step(6);
        client->best_server();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    step(13);
    // Unlike a failure above, one here does not end the run. Both directions share the block, so a
    // download that throws skips step 40 and the upload, and control goes on at step 60.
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
    if (results.bytes_received == 0 || results.bytes_sent == 0) return std::nullopt;
    // Reached only with a usable result: a run rejected by the check above leaves progress at 60.
    step(80);
    step(90);
    return results;
}

}  // namespace speedreport
