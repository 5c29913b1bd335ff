// Choosing a speed-test server: the nearest few by distance, then the one
// that answers fastest.
#include "speedtest.h"

#include "common.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace speedtest {

using namespace detail;

namespace {

// Reads the configuration once, then fetches a server list, narrows it by distance and probes what
// is left for latency. The Client constructor must succeed first, because the user's position and
// the ignored ids in config_ drive the filtering. best_server ties the steps together: servers()
// yields a list with at least one usable entry, nearest() cuts it to five, and latency_of() ranks
// those. The winner and its ping go into results_, which the transfers read later.
bool valid_position(const std::string& lat, const std::string& lon) {
    const auto a = number(lat), b = number(lon);
    return a && b && std::fabs(*a) <= 90 && std::fabs(*b) <= 180;
}

}  // namespace

// Great-circle distance by the haversine formula, with 6371 km as the Earth's radius. Two points
// on the equator one degree apart give about 111.2 km.
double distance_km(double lat1, double lon1, double lat2, double lon2) {
    const double rad = std::numbers::pi / 180.0;
    const double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 6371 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

std::vector<Server> nearest(std::vector<Server> servers, const Config& config, size_t n) {
    std::vector<Server> usable;
    for (auto& s : servers) {
        // The position is checked here so that both number() results can be dereferenced below
        // without a test of their own.
        if (config.ignore_ids.count(s.id) || !valid_position(s.lat, s.lon)) continue;
        if (s.url.rfind("http://", 0) != 0 && s.url.rfind("https://", 0) != 0) continue;
        s.d = distance_km(config.lat, config.lon, *number(s.lat), *number(s.lon));
        usable.push_back(std::move(s));
    }
    // The sort is stable, so servers at equal distance keep the order of the list they came from.
    std::stable_sort(usable.begin(), usable.end(), [](const Server& a, const Server& b) { return a.d < b.d; });
    if (usable.size() > n) usable.resize(n);
    return usable;
}

Client::Client(Endpoints endpoints, http::Options options)
    : endpoints_(std::move(endpoints)), options_(std::move(options)) {
    options_.user_agent = browser_like_agent(options_.user_agent);
    options_.headers.push_back("Cache-Control: no-cache");
    // The limit is 16 MiB, and it applies to the configuration request below as well as to the
    // server lists.
    options_.max_body = 16 << 20;  // far above any real directory
    http::Response r;
    try {
        r = http::get(cache_buster(endpoints_.config_url), options_);
    } catch (const http::Error& e) {
        throw Error(std::string("no speed-test configuration: ") + e.what());
    }
    if (r.status != 200) throw Error("no speed-test configuration: HTTP status " + std::to_string(r.status));
    config_ = parse_config(r.body);
    results_.client = config_.client;
}

std::vector<Server> Client::servers() {
    // One request per source, JSON first; a refusal or garbage moves on to the next.
    std::vector<std::string> sources = {endpoints_.directory_url};
    sources.insert(sources.end(), endpoints_.list_urls.begin(), endpoints_.list_urls.end());
    for (size_t i = 0; i < sources.size(); ++i) {
        try {
            const std::string url = i == 0 ? cache_buster(sources[i]) : cache_buster(sources[i] + "?threads=4");
            const auto r = http::get(url, options_);
            if (r.status != 200 || r.body.empty()) continue;
            auto list = i == 0 ? parse_json_servers(r.body) : parse_xml_servers(r.body);
            // nearest() works on a copy, so the list goes back unfiltered; the call only proves
            // that one entry is usable. A list that parses but holds none sends the loop on to the
            // next source.
            if (!nearest(list, config_, 1).empty()) return list;
        } catch (const std::exception&) {
        }
    }
    throw Error("no list of speed-test servers could be read");
}

// Averages up to three probes, in milliseconds, and returns -1 when none succeeded. A transfer
// error ends the probing, while a wrong status or body only loses that one sample.
double Client::latency_of(const Server& s) {
    double sum = 0;
    int ok = 0;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
        if (!h) break;
        std::string body;
        const std::string url = cache_buster(s.base() + "/latency.txt");
        curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
        http::apply(h.get(), options_);
        curl_easy_setopt(h.get(), CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h.get(), CURLOPT_FORBID_REUSE, 1L);
        // With no overall limit set, a probe still needs one, or a slow server could hold up the
        // whole choice.
        if (options_.total_timeout <= 0)
            curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, options_.connect_timeout + options_.stall_timeout);
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, keep_text);
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
        long status = 0;
        curl_off_t sent = 0, first_byte = 0;
        // A server that does not answer one probe in time is not asked twice more.
        if (http::perform(h.get(), options_) != CURLE_OK) break;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(h.get(), CURLINFO_PRETRANSFER_TIME_T, &sent);
        curl_easy_getinfo(h.get(), CURLINFO_STARTTRANSFER_TIME_T, &first_byte);
        if (status != 200 || body.rfind("test=test", 0) != 0) continue;
        // Counted from just before the request is sent to the first byte of the reply, so name
        // lookup, connecting and TLS stay out. The times are in microseconds: 30000 and 42500 give
        // 12.5 ms.
        sum += static_cast<double>(first_byte - sent) / 1000.0;
        ++ok;
    }
    // A server that missed a sample ranks after every one that answered all three.
    if (ok == 0) return -1;
    // Each missed sample adds an hour in milliseconds. Two answers of 40 and 60 ms give 50 +
    // 3600000 = 3600050.
    return sum / ok + (3 - ok) * 3600000.0;
}

Server Client::best_server() {
    auto candidates = nearest(servers(), config_, 5);
    std::optional<Server> best;
    for (auto& s : candidates) {
        const double l = latency_of(s);
        if (l < 0) continue;
        s.latency = l;
        if (!best || l < best->latency) best = s;
    }
    if (!best) throw Error("no speed-test server answered");
    // Takes the penalty for missed samples off again, so 3600050 becomes 50 ms; it has to wait
    // until the ranking is over.
    best->latency = std::fmod(best->latency, 3600000.0);
    results_.server = best;
    // Rounded to three decimals: 12.34567 becomes 12.346.
    results_.ping = std::round(best->latency * 1000) / 1000;
    return *best;
}

}  // namespace speedtest
