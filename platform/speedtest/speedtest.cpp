/*
 * Measures ping, download and upload speed against a nearby test server over HTTP, using libcurl.
 * Construction fetches the configuration, which fixes the client's position, the window lengths
 * and the request sizes. best_server then reads a server directory, narrows it to the closest five
 * and probes their latency; download and upload throw until it has chosen a server. Both
 * directions hand a setup callback to run_window, which drives parallel transfers from the calling
 * thread through one curl multi handle and returns bytes and rate. The outcomes gather in
 * results_, where a repeated measurement overwrites the earlier one.
 */
#include "speedtest.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace speedtest {

namespace {

using clock_type = std::chrono::steady_clock;

// Has 36 characters, which the modulo in upload_body relies on.
const char* const alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Ascending, because parse_config drops the small sizes from the front and upload repeats the last
// one. The count of 7 must match the upper bound of the ratio there.
const long all_upload_sizes[] = {32768, 65536, 131072, 262144, 524288, 1048576, 7340032};
// Ascending too: download repeats the last size once the list is used up.
const int image_sizes[] = {350, 500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000};

// A number from a text, or nullopt when the whole text is not one.
std::optional<double> number(const std::string& s) {
    // Without this, an empty text would pass the end check below and read as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Trailing characters make the text invalid, so "12abc" gives nullopt, and so do "nan", "inf"
    // and values too large for a double.
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Reads an attribute as a whole number within lo..hi. A missing or unreadable one gives the
// fallback, while a readable one out of range is pulled to the nearer bound: "0" with bounds 1 and
// 60 gives 1, and "12.7" gives 12. Clamping comes before the cast, since converting a double too
// large for long is undefined.
long whole(const pugi::xml_attribute& a, long fallback, long lo, long hi) {
    const auto v = number(a.value());
    if (!v) return fallback;
    return static_cast<long>(std::clamp(*v, static_cast<double>(lo), static_cast<double>(hi)));
}

bool valid_position(const std::string& lat, const std::string& lon) {
    const auto a = number(lat), b = number(lon);
    return a && b && std::fabs(*a) <= 90 && std::fabs(*b) <= 180;
}

// Adds a query parameter made of the current milliseconds and n, so that caches see a new URL. n
// tells apart requests built within the same millisecond.
std::string cache_buster(const std::string& url, int n = 0) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "x=" + std::to_string(ms) + "." + std::to_string(n);
}

std::string browser_like_agent(const std::string& own) {
#ifdef _WIN32
    const char* platform = "Windows NT 10.0; Win64; x64";
#else
    const char* platform = "X11; Linux x86_64";
#endif
    return std::string("Mozilla/5.0 (") + platform + ") (KHTML, like Gecko) " + own;
}

// These deleters let unique_ptr release curl's handles and lists when an exception leaves the
// scope.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Write callback that adds the size of a reply to the long long behind user and discards the data.
// It must return the full chunk size, because libcurl ends the transfer on any other count.
size_t count_and_drop(char*, size_t size, size_t n, void* user) {
    *static_cast<long long*>(user) += static_cast<long long>(size * n);
    return size * n;
}

size_t keep_text(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<std::string*>(user);
    // Enough is kept to recognise a short reply. A chunk is added while fewer than 64 bytes are
    // held, so the text stays below 128 bytes however long the reply is.
    if (s->size() < 64) s->append(data, std::min<size_t>(size * n, 64));
    return size * n;
}

}  // namespace

// Trailing slashes are stripped first so that the joined paths don't contain a double slash.
Endpoints endpoints_for(const std::string& base) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return {b + "/speedtest-config.php",
            b + "/api/js/servers",
            {b + "/speedtest-servers-static.php", b + "/speedtest-servers.php"}};
}

std::string Server::base() const {
    // The query goes first, since a slash inside it would be taken for the last folder:
    // "/a/upload.php?x=b/c" gives "/a".
    const auto q = url.find('?');
    const std::string path = url.substr(0, q);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

// Turns the configuration XML into a Config. Throws Error when the XML, the client element or a
// valid position is missing; the test parameters fall back to defaults instead.
Config parse_config(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw Error("the speed-test configuration is not XML");
    const auto settings = doc.child("settings");
    const auto client = settings.child("client");
    if (!client) throw Error("the speed-test configuration names no client");
    Config c;
    for (const auto& a : client.attributes()) c.client[a.name()] = a.value();
    // A missing lat or lon reads as an empty string here, which number rejects, so it ends in the
    // same Error as a bad one.
    const auto lat = number(c.client["lat"]), lon = number(c.client["lon"]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) throw Error("Unknown location");
    c.lat = *lat;
    c.lon = *lon;
    std::string ids = settings.child("server-config").attribute("ignoreids").value();
    // Splits at commas and skips empty pieces, so "12,,34" gives 12 and 34. An empty list adds
    // nothing, so a server without an id is not ignored by accident.
    for (size_t start = 0; start <= ids.size();) {
        size_t comma = ids.find(',', start);
        if (comma == std::string::npos) comma = ids.size();
        if (comma > start) c.ignore_ids.insert(ids.substr(start, comma - start));
        start = comma + 1;
    }
    const auto download = settings.child("download");
    const auto upload = settings.child("upload");
    c.threads_per_url = static_cast<int>(whole(download.attribute("threadsperurl"), 4, 1, 16));
    c.download_seconds = static_cast<double>(whole(download.attribute("testlength"), 10, 1, 60));
    c.upload_seconds = static_cast<double>(whole(upload.attribute("testlength"), 10, 1, 60));
    // The ratio is a 1-based starting position in all_upload_sizes. With 5, the sizes 524288,
    // 1048576 and 7340032 remain; the bounds 1 to 7 leave at least one.
    const long ratio = whole(upload.attribute("ratio"), 5, 1, 7);
    c.upload_sizes.assign(std::begin(all_upload_sizes) + (ratio - 1), std::end(all_upload_sizes));
    const long chunks = whole(upload.attribute("maxchunkcount"), 50, 1, 1000);
    const long n = static_cast<long>(c.upload_sizes.size());
    // Divides the chunk count over the sizes, rounding up: 50 chunks over 3 sizes give (50 + 2) /
    // 3 = 17 for each size.
    c.uploads_per_size = static_cast<int>((chunks + n - 1) / n);
    return c;
}

namespace {

// Builds a Server from named fields, leaving absent ones empty. The order of the values must
// follow the member order of Server: they are all strings, so a swap would still compile.
Server server_from(const std::map<std::string, std::string>& f) {
    auto get = [&](const char* k) {
        auto it = f.find(k);
        return it == f.end() ? std::string() : it->second;
    };
    return {get("url"), get("lat"), get("lon"), get("name"), get("country"), get("cc"), get("sponsor"), get("id"),
            get("host")};
}

}  // namespace

std::vector<Server> parse_json_servers(const std::string& json) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an array and so
    // fails the next check.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_array()) throw Error("the server directory is not a JSON list");
    std::vector<Server> out;
    for (const auto& e : j) {
        if (!e.is_object()) continue;
        std::map<std::string, std::string> f;
        for (const auto& [k, v] : e.items()) {
            // Numbers are turned into text so that an id sent as 1234 matches "1234" in
            // ignore_ids. Values of other types are dropped and read as empty.
            if (v.is_string()) f[k] = v.get<std::string>();
            else if (v.is_number()) f[k] = v.dump();
        }
        out.push_back(server_from(f));
    }
    return out;
}

std::vector<Server> parse_xml_servers(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw Error("the server list is not XML");
    std::vector<Server> out;
    // pugixml returns null nodes for absent elements, so well-formed XML without a server list
    // gives an empty result, not an error.
    for (const auto& s : doc.child("settings").child("servers").children("server")) {
        std::map<std::string, std::string> f;
        for (const auto& a : s.attributes()) f[a.name()] = a.value();
        out.push_back(server_from(f));
    }
    return out;
}

// Great-circle distance by the haversine formula, with 6371 km as the Earth's radius. One degree
// of latitude comes to about 111.2 km.
double distance_km(double lat1, double lon1, double lat2, double lon2) {
    const double rad = M_PI / 180.0;
    const double dlat = (lat2 - lat1) * rad, dlon = (lon2 - lon1) * rad;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 6371 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

std::vector<Server> nearest(std::vector<Server> servers, const Config& config, size_t n) {
    std::vector<Server> usable;
    for (auto& s : servers) {
        // The position check must come before the distance, which dereferences both numbers
        // without testing them again.
        if (config.ignore_ids.count(s.id) || !valid_position(s.lat, s.lon)) continue;
        if (s.url.rfind("http://", 0) != 0 && s.url.rfind("https://", 0) != 0) continue;
        s.d = distance_km(config.lat, config.lon, *number(s.lat), *number(s.lon));
        usable.push_back(std::move(s));
    }
    std::stable_sort(usable.begin(), usable.end(), [](const Server& a, const Server& b) { return a.d < b.d; });
    if (usable.size() > n) usable.resize(n);
    return usable;
}

// Repeats the alphabet after the form field name: size 12 gives "content1=012". A size below 9
// cuts the name itself short.
std::string upload_body(size_t size) {
    std::string body = "content1=";
    body.reserve(size);
    while (body.size() < size) body += alphabet[(body.size() - 9) % 36];
    body.resize(size);
    return body;
}

// Once construction succeeds, config_ is filled, and the later methods rely on that. Failed
// requests, other statuses than 200 and unusable configurations all surface as Error.
Client::Client(Endpoints endpoints, http::Options options)
    : endpoints_(std::move(endpoints)), options_(std::move(options)) {
    // The options are completed before the first request, so the later requests that use options_
    // carry the same agent.
    options_.user_agent = browser_like_agent(options_.user_agent);
    options_.headers.push_back("Cache-Control: no-cache");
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
            // The threads parameter is added before cache_buster runs, so that the latter sees the
            // question mark and joins with an ampersand.
            const std::string url = i == 0 ? cache_buster(sources[i]) : cache_buster(sources[i] + "?threads=4");
            const auto r = http::get(url, options_);
            if (r.status != 200 || r.body.empty()) continue;
            auto list = i == 0 ? parse_json_servers(r.body) : parse_xml_servers(r.body);
            // A list counts as read when it holds at least one usable server. It is returned
            // unfiltered, and best_server applies nearest again with its own limit.
            if (!nearest(list, config_, 1).empty()) return list;
        } catch (const std::exception&) {
        }
    }
    throw Error("no list of speed-test servers could be read");
}

// Returns the mean latency in ms, raised by one hour for each missing sample, or -1 when there was
// none. Samples of 20 and 30 ms with the third missed give 25 + 3600000. best_server compares
// these raised values and then removes the penalty.
double Client::latency_of(const Server& s) {
    double sum = 0;
    int ok = 0;
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
        if (!h) break;
        std::string body;
        const std::string url = cache_buster(s.base() + "/latency.txt");
        curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
        // The shared options go on first, so that the settings below take precedence over them.
        http::apply(h.get(), options_);
        curl_easy_setopt(h.get(), CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h.get(), CURLOPT_FORBID_REUSE, 1L);
        // When no overall limit is set, the probe gets one from the connect and stall limits
        // together, so a slow server can't hold up the choice.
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
        // A reply with status 200 but other content, such as a substitute page, is not a valid
        // sample, though the next probe still goes out.
        if (status != 200 || body.rfind("test=test", 0) != 0) continue;
        // curl reports microseconds since the start of the transfer: a request ready at 30000 with
        // its first byte at 50000 gives 20 ms.
        sum += static_cast<double>(first_byte - sent) / 1000.0;
        ++ok;
    }
    // A server that missed a sample ranks after every one that answered all three.
    if (ok == 0) return -1;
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
    // Takes the hour penalties off again: 3600025 becomes 25. This must wait until the comparison
    // is over, or a server with missed samples could win.
    best->latency = std::fmod(best->latency, 3600000.0);
    results_.server = best;
    results_.ping = std::round(best->latency * 1000) / 1000;
    return *best;
}

namespace {

// Keeps `threads` transfers running against the next request of `make` for
// `seconds`; returns bytes moved in all and the rate over the steady part.
struct Window {
    long long total = 0;
    double bits_per_second = 0;
};

// Read position of one upload. The body is shared between transfers and must outlive them, while
// pos and counter belong to a single one.
struct Upload {
    const std::string* body;
    size_t pos = 0;
    long long* counter;
};

// Read callback that hands libcurl the next piece of the body. At the end it returns 0, which
// tells libcurl that the body is complete.
size_t feed(char* buffer, size_t size, size_t n, void* user) {
    auto* u = static_cast<Upload*>(user);
    const size_t take = std::min(size * n, u->body->size() - u->pos);
    std::copy_n(u->body->data() + u->pos, take, buffer);
    u->pos += take;
    *u->counter += static_cast<long long>(take);
    return take;
}

// State of one request. It lives on the heap because curl keeps pointers to it and its members,
// which must stay valid when the vector of running transfers moves its elements.
struct Transfer {
    std::unique_ptr<CURL, EasyFree> easy;
    std::unique_ptr<Upload> upload;
    // For uploads these are bytes given to libcurl; run_window subtracts the unacknowledged part
    // while the transfer is running.
    long long counted = 0;
    long long at_warm = 0;  // of counted, what the window's ramp-up mark already holds
    long long reply = 0;    // bytes of the server's answer to an upload (not counted)
};

bool success(long status) { return status >= 200 && status <= 299; }

// Downloaded bytes count only as part of a successful reply: an error page is no measurement.
size_t count_if_ok(char*, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Returning 0 for a chunk with data makes libcurl end the transfer, so the rest of an error
    // page is not fetched.
    if (!success(status)) return 0;
    t->counted += static_cast<long long>(size * n);
    return size * n;
}

// A server that fails this many transfers without moving a byte is given up for this window.
constexpr int give_up_after = 8;

// Bytes written to the transfer's socket that the peer has not acknowledged yet.
long long unacknowledged(CURL* easy) {
#ifdef __linux__
    // Without an open socket, or when the query fails, the result is 0 and the handed-over bytes
    // count in full.
    curl_socket_t fd = CURL_SOCKET_BAD;
    int queued = 0;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK && fd != CURL_SOCKET_BAD &&
        ::ioctl(fd, SIOCOUTQ, &queued) == 0)
        return queued;
#else
    (void)easy;
#endif
    return 0;
}

// sending: count what the peer has acknowledged rather than what was handed
// to the socket, so that filling socket buffers does not read as throughput.
template <typename Setup>
Window run_window(int threads, double seconds, double warmup_fraction, const http::Options& options, bool sending,
                  Setup setup) {
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    // An "Expect:" header without a value stops libcurl from asking for permission before a large
    // POST, which would add a wait to the measured time. The list is declared before `running`, so
    // it outlives the handles that use it.
    std::unique_ptr<curl_slist, SlistFree> headers(
        curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Expect:"));
    std::vector<std::unique_ptr<Transfer>> running;
    long long total = 0;
    int index = 0;
    const auto start = clock_type::now();
    const auto warm = start + std::chrono::duration_cast<clock_type::duration>(
                                  std::chrono::duration<double>(seconds * warmup_fraction));
    const auto end = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    std::optional<std::pair<clock_type::time_point, long long>> at_warm;
    int failures = 0;
    auto add = [&] {
        auto t = std::make_unique<Transfer>();
        t->easy.reset(curl_easy_init());
        if (!t->easy) return;
        http::apply(t->easy.get(), options);
        // Setting the header list after http::apply replaces any list set there.
        curl_easy_setopt(t->easy.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(t->easy.get(), CURLOPT_PRIVATE, t.get());
        setup(*t, index++);
        curl_multi_add_handle(multi.get(), t->easy.get());
        running.push_back(std::move(t));
    };
    for (;;) {
        const auto now = clock_type::now();
        long long moved = total;
        // Bytes of finished transfers plus those of the running ones. An upload that handed over
        // 1000000 bytes with 200000 still queued adds 800000.
        for (const auto& t : running) moved += t->counted - (sending ? unacknowledged(t->easy.get()) : 0);
        if (!at_warm && now >= warm) {
            // Stores the actual time, not the planned mark, so that the time and the byte count
            // belong to the same moment.
            at_warm = {now, moved};
            for (const auto& t : running) t->at_warm = t->counted - (sending ? unacknowledged(t->easy.get()) : 0);
        }
        if (http::cancelled(options)) {
            // Handles must leave the multi handle before they are cleaned up, here and on the
            // normal way out.
            for (const auto& t : running) curl_multi_remove_handle(multi.get(), t->easy.get());
            throw Error("the speed test was cancelled");
        }
        // After too many failures no new transfers start, but those still running may finish
        // first, so the window can end early.
        if (now >= end || (failures >= give_up_after && running.empty())) {
            // If the window ends before the ramp-up mark, the rate covers the whole time since the
            // start.
            if (!at_warm) at_warm = {start, 0};
            const double secs = std::chrono::duration<double>(now - at_warm->first).count();
            Window w;
            w.total = moved;
            // With 5000000 bytes at 2.5 s and 35000000 at 10 s, the rate is 30000000 * 8 / 7.5 =
            // 32000000 bits per second.
            w.bits_per_second = secs > 0 ? static_cast<double>(moved - at_warm->second) * 8 / secs : 0;
            for (const auto& t : running) curl_multi_remove_handle(multi.get(), t->easy.get());
            return w;
        }
        while (static_cast<int>(running.size()) < threads && failures < give_up_after) {
            const size_t before = running.size();
            add();
            // If no handle could be created, the loop must stop, or it would spin here without
            // end. The next round tries again.
            if (running.size() == before) break;
        }
        int still = 0;
        curl_multi_perform(multi.get(), &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* done = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            // Status 0 means that no reply arrived, and such a transfer keeps its bytes. For a
            // refused one, its share also leaves the ramp-up mark: if 30 of 100 marked bytes were
            // its own, the mark drops to 70, so the difference taken at the end is not pushed
            // down.
            if (status != 0 && !success(status)) {
                // Refused by the server: none of it was measurement, ramp-up included.
                if (at_warm) at_warm->second -= done->at_warm;
                done->counted = 0;
            }
            // Every byte that crossed the link counts, partial transfers included.
            total += done->counted;
            // The message must be read before its handle is removed, because removal invalidates
            // it.
            if ((msg->data.result != CURLE_OK || !success(status)) && done->counted == 0) ++failures;
            curl_multi_remove_handle(multi.get(), msg->easy_handle);
            running.erase(std::remove_if(running.begin(), running.end(),
                                         [&](const auto& t) { return t.get() == done; }),
                          running.end());
        }
        // Waits for socket activity, but at most 5 ms, so that the ramp-up mark, the end of the
        // window and a cancellation are noticed promptly.
        curl_multi_poll(multi.get(), nullptr, 0, 5, nullptr);
    }
}

}  // namespace

void Client::download(int threads) {
    if (!results_.server) throw Error("no server chosen");
    const std::string base = results_.server->base();
    std::vector<std::string> urls;
    for (int size : image_sizes)
        for (int i = 0; i < config_.threads_per_url; ++i)
            urls.push_back(base + "/random" + std::to_string(size) + "x" + std::to_string(size) + ".jpg");
    // Index of the first URL of the largest size. With 4 URLs per size there are 40, so this is
    // 36: request 40 uses URL 36, request 43 URL 39 and request 44 URL 36 again.
    const size_t last_size_from = urls.size() - config_.threads_per_url;
    const Window w = run_window(threads, config_.download_seconds, warmup_fraction, options_, false,
                                [&](Transfer& t, int i) {
        // After one pass the largest image keeps the link busy to the end of the window.
        const size_t k = static_cast<size_t>(i) < urls.size() ? i : last_size_from + i % config_.threads_per_url;
        // The local string may go away after setup, because libcurl copies the URL.
        const std::string url = cache_buster(urls[k], i);
        curl_easy_setopt(t.easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEFUNCTION, count_if_ok);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEDATA, &t);
    });
    results_.bytes_received = w.total;
    results_.download = w.bits_per_second;
}

void Client::upload(int threads) {
    if (!results_.server) throw Error("no server chosen");
    // Bodies are built before the window opens, so making them costs no measured time. They are
    // shared by size, and the map outlives run_window, which keeps the pointers to them valid.
    std::map<long, std::string> bodies;
    for (long size : config_.upload_sizes) bodies[size] = upload_body(static_cast<size_t>(size));
    const size_t planned = config_.upload_sizes.size() * config_.uploads_per_size;
    const Window w = run_window(threads, config_.upload_seconds, warmup_fraction, options_, true,
                                [&](Transfer& t, int i) {
        // With 3 sizes and 17 uploads of each, requests 0 to 16 use the first size, 17 to 33 the
        // second and 34 to 50 the third. From 51 on, the largest repeats.
        const size_t k = static_cast<size_t>(i) < planned ? i / config_.uploads_per_size : config_.upload_sizes.size() - 1;
        const std::string& body = bodies[config_.upload_sizes[k]];
        t.upload = std::make_unique<Upload>(Upload{&body, 0, &t.counted});
        const std::string url = cache_buster(results_.server->url);
        curl_easy_setopt(t.easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.easy.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(t.easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // No POST data is set directly, so libcurl pulls the body through feed, which is where the
        // bytes are counted.
        curl_easy_setopt(t.easy.get(), CURLOPT_READFUNCTION, feed);
        curl_easy_setopt(t.easy.get(), CURLOPT_READDATA, t.upload.get());
        // Little waits in libcurl's own buffer, where it cannot be seen.
        curl_easy_setopt(t.easy.get(), CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
        // The reply goes to its own counter, so that received bytes don't mix with the sent ones.
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEFUNCTION, count_and_drop);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEDATA, &t.reply);
    });
    results_.bytes_sent = w.total;
    results_.upload = w.bits_per_second;
}

}  // namespace speedtest
