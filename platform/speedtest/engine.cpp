// The speed test's transfers: many requests kept moving data through one
// libcurl multi handle for the length of a window.
#include "speedtest.h"

#include "common.h"

#include <sockets.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace speedtest {

using namespace detail;

namespace {

const char* const alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const int image_sizes[] = {350, 500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000};

// The smallest body taken for a random<n>x<n>.jpg: the servers' images have
// about 2n² bytes, and a JPEG of n×n pixels is far above this; a portal's page
// in its place is far below.
long long least_image_bytes(int n) { return static_cast<long long>(n) * n / 16; }

}  // namespace

std::string upload_body(size_t size) {
    std::string body = "content1=";
    body.reserve(std::max<size_t>(size, 45));
    body.append(alphabet, 36);
    // Doubling copies of the pattern: megabytes of body without work per byte.
    while (body.size() < size) body.append(body, 9, std::min(body.size() - 9, size - body.size()));
    body.resize(size);
    return body;
}

namespace {

// Keeps at least `streams` requests moving data for `seconds`, each made by
// `setup`; returns the bytes moved in all and the rate over the steady part.
//
// Why it is built the way it is:
// - A request that ends leaves its connection idle for a round trip (the last
//   bytes travel, the reply comes back, the next request travels). On a long,
//   fast path that is a large share of a request's time, so more requests are
//   kept open than streams were asked for: enough that what they still have to
//   move covers two round trips at the recent rate (four when sending).
//   Connections are kept alive between requests, so each new request starts on
//   a warm connection.
// - libcurl moves one buffer per transfer per turn of the loop, so buffers are
//   sized for the rate seen so far: a few milliseconds of data each.
// - The loop sleeps in curl_multi_poll until a socket is ready or the next tick
//   (cancel check, counting, the recent rate); it never spins, and counting
//   touches the sockets only once a tick. At low rates downloads let some data
//   gather between turns instead of waking per packet.
struct Sockets;

struct Transfer {
    std::unique_ptr<CURL, EasyFree> easy;
    Sockets* sockets = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD;  // its connection's, once it has one
    long long size = 0;         // of the request's body (uploads) or reply (downloads, once known)
    long long counted = 0;      // bytes of this request that crossed the link
    long long at_warm = 0;      // of counted, what the ramp-up mark already holds
    long long least = 0;        // downloads: the fewest bytes an image of the size asked for has
    std::string reply;          // the start of the server's answer to an upload (not counted)
    long long buffer = -1;      // uploads: the socket's send buffer when last counted
    bool ok_status = false;     // downloads: the reply is a 2xx, its bytes count
    bool status_known = false;
};

bool success(long status) { return status >= 200 && status <= 299; }

// A page for people (an error page, a captive portal's login page) is no image.
bool page_for_people(CURL* easy) {
    const char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    std::string t = type ? type : "";
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t.rfind("text/", 0) == 0 || t.find("html") != std::string::npos;
}

// Downloaded bytes count only as part of a successful reply that is the image
// asked for: an error page or a portal's page is no measurement.
size_t count_if_ok(char*, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->status_known) {
        long status = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->ok_status = success(status) && !page_for_people(t->easy.get()) && !(length >= 0 && length < t->least);
        t->status_known = true;
        if (length > 0) t->size = length;
    }
    if (!t->ok_status) return 0;
    t->counted += static_cast<long long>(size * n);
    return size * n;
}

// A server that fails this many transfers without moving a byte is given up for this window.
constexpr int give_up_after = 8;
// How often the loop wakes when no socket needs it: counting, cancel, the recent rate.
constexpr auto tick = std::chrono::milliseconds(25);
// The recent rate is taken over this many ticks.
constexpr size_t rate_ticks = 8;
// Requests open at once per stream asked for, at most: on long fast paths the
// round trip between requests is made up by more of them. Uploads may need
// more still where the system keeps send buffers small.
constexpr int most_per_stream = 4;
constexpr int most_per_stream_sending = 8;
// Up to this rate (bits per second) downloads let data gather between turns.
constexpr double coalesce_below = 400e6;
// Bits per second below any real line: a window that measured less measured nothing.
constexpr double slowest_line = 1000;
// Seconds a transfer may run beyond its window's length: set-up, and the last bytes.
constexpr long transfer_margin_seconds = 10;

// The engine's connections' sockets. libcurl names a transfer's socket only
// once the transfer has ended, but the counting and the end of the window need
// it while the transfer runs: each request finds its connection (new or kept
// alive) by the local port libcurl gives before the request is sent.
struct Sockets {
    std::vector<curl_socket_t> open;

    static int opened(void* self, curl_socket_t fd, curlsocktype) {
        static_cast<Sockets*>(self)->open.push_back(fd);
        return CURL_SOCKOPT_OK;
    }
    static int closed(void* self, curl_socket_t fd) {
        auto& open = static_cast<Sockets*>(self)->open;
        open.erase(std::remove(open.begin(), open.end(), fd), open.end());
        sock::close(fd);
        return 0;
    }
    static int before_request(void* transfer, char*, char*, int, int local_port) {
        auto* t = static_cast<Transfer*>(transfer);
        t->socket = t->sockets->with_port(local_port);
        return CURL_PREREQFUNC_OK;
    }

    curl_socket_t with_port(int local_port) const {
        for (const curl_socket_t fd : open) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) continue;
            const int port = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
                                                     : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
            if (port == local_port) return fd;
        }
        return CURL_SOCKET_BAD;
    }

    void watch(Transfer& t) {
        t.sockets = this;
        CURL* e = t.easy.get();
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, opened);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, closed);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, before_request);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    }
};

// Bytes of an upload that the peer has acknowledged: those written to the
// socket less what it still holds (what was written, when the system does not tell).
long long acknowledged(CURL* easy, curl_socket_t fd) {
    curl_off_t written = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &written);
    const long long queued = fd == CURL_SOCKET_BAD ? 0 : sock::unacknowledged(fd);
    return std::max<long long>(0, written - std::max(0LL, queued));
}

// At the end of the window the test stops loading the line at once: unsent data
// is dropped rather than trickling out after the result is taken.
void drop_unsent(curl_socket_t fd) {
    if (fd == CURL_SOCKET_BAD) return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

struct Window {
    long long total = 0;
    double bits_per_second = 0;
    bool not_measurement = false;  // every reply was a page, not the server's data or answer

    // The rate, or Error where the window measured nothing: no line is this slow.
    double measured(const char* direction) const {
        if (not_measurement) throw Error(std::string("the ") + direction + " got pages, not measurement data");
        if (!(bits_per_second >= slowest_line)) throw Error(std::string("the ") + direction + " moved no data");
        return bits_per_second;
    }
};

struct Engine {
    int streams;
    double seconds, warmup_fraction;
    double round_trip;  // seconds, from the ping
    const http::Options& options;
    bool sending;
    std::function<void(Transfer&, int, long)> setup;  // (transfer, index, buffer bytes)
    Client::Traffic& traffic;

    Engine(int streams, double seconds, double warmup_fraction, double round_trip, const http::Options& options,
           bool sending, std::function<void(Transfer&, int, long)> setup, Client::Traffic& traffic)
        : streams(streams), seconds(seconds), warmup_fraction(warmup_fraction), round_trip(round_trip),
          options(options), sending(sending), setup(std::move(setup)), traffic(traffic) {}

    Sockets sockets;  // outlives the multi handle, which closes the kept connections
    std::unique_ptr<CURLM, MultiFree> multi{curl_multi_init()};
    std::unique_ptr<curl_slist, SlistFree> headers{
        curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Expect:")};
    std::vector<std::unique_ptr<Transfer>> running;
    long long total = 0;  // of finished requests
    int index = 0, failures = 0;
    int answered = 0, not_measurement = 0;  // replies that were the server's data or answer, and those that were not
    long long typical = 0;  // bytes of a recent request

    void refresh(Transfer& t) const {
        if (!sending || !t.easy) return;
        t.counted = acknowledged(t.easy.get(), t.socket);
        if (t.socket != CURL_SOCKET_BAD) t.buffer = sock::send_buffer(t.socket);
    }

    long long moved() {
        long long m = total;
        for (auto& t : running) {
            refresh(*t);
            m += t->counted;
        }
        return m;
    }

    // Bytes the open requests have still to move; a download whose reply has not
    // begun counts as large as the last one seen.
    long long outstanding() const {
        long long n = 0;
        for (const auto& t : running) n += std::max<long long>(0, (t->size > 0 ? t->size : typical) - t->counted);
        return n;
    }

    // What the open uploads can have in flight at once: a socket sends no more
    // in a round trip than its send buffer holds, however much body is left,
    // and a writer that waits for room keeps it only two thirds full (the
    // system reports room once a third of the buffer is free).
    long long in_reach() const {
        long long n = 0;
        for (const auto& t : running) {
            const long long left = std::max<long long>(0, t->size - t->counted);
            n += t->buffer > 0 ? std::min(left, t->buffer * 2 / 3) : left;
        }
        return n;
    }

    void add(double rate) {
        auto t = std::make_unique<Transfer>();
        t->easy.reset(curl_easy_init());
        if (!t->easy) return;
        http::apply(t->easy.get(), options);
        // One transfer to a connection: the counting reads each transfer's socket
        // as its own, and the streams are as many as asked for (HTTP/2 over TLS
        // would put them all on one connection).
        curl_easy_setopt(t->easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(t->easy.get(), CURLOPT_PIPEWAIT, 0L);
        curl_easy_setopt(t->easy.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(t->easy.get(), CURLOPT_PRIVATE, t.get());
        sockets.watch(*t);
        // About 4 ms of the stream's share of the rate, within libcurl's limits.
        const double share = rate / 8 / static_cast<double>(std::max<size_t>(running.size(), streams)) * 0.004;
        const long buffer = static_cast<long>(std::clamp(share, 65536.0, sending ? 2097152.0 : 1048576.0));
        setup(*t, index++, buffer);
        curl_multi_add_handle(multi.get(), t->easy.get());
        if (t->size > 0) typical = t->size;
        running.push_back(std::move(t));
        ++traffic.requests;
        traffic.most_open = std::max(traffic.most_open, static_cast<int>(running.size()));
    }

    void finish(CURLMsg* msg) {
        Transfer* done = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
        long status = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        const bool replied = msg->data.result == CURLE_OK && success(status);
        // What answers 200 with something else than the server's own answer (a
        // captive portal does so for every address) measured nothing.
        const bool measured = sending ? done->reply.rfind("size=", 0) == 0 : done->counted >= done->least;
        if (replied) ++(measured ? answered : not_measurement);
        if (sending && replied && measured) {
            curl_off_t written = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_SIZE_UPLOAD_T, &written);
            done->counted = written;  // the server read it all before it answered
        }
        if (done->size > 0) typical = done->size;
        long connects = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_NUM_CONNECTS, &connects);
        traffic.connections += static_cast<int>(connects);
        // A failed upload keeps what was last seen acknowledged.
        if ((status != 0 && !success(status)) || (replied && !measured)) {
            // Refused by the server: none of it was measurement, ramp-up included.
            if (at_warm) at_warm->second -= done->at_warm;
            done->counted = 0;
        }
        // Every byte that crossed the link counts, partial transfers included.
        total += done->counted;
        if (!(replied && measured) && done->counted == 0) ++failures;
        curl_multi_remove_handle(multi.get(), msg->easy_handle);
        done->easy.reset();
        running.erase(std::remove_if(running.begin(), running.end(), [&](const auto& t) { return t.get() == done; }),
                      running.end());
    }

    void close_all(bool drop) {
        for (const auto& t : running) {
            if (drop) drop_unsent(t->socket);
            curl_multi_remove_handle(multi.get(), t->easy.get());
        }
        running.clear();
    }

    // The window's times, and what the loop has seen of the rate so far.
    clock_type::time_point start, warm, end, next_tick, last_turn;
    std::optional<std::pair<clock_type::time_point, long long>> at_warm;  // the ramp-up's end and bytes by then
    double rate = 0;  // bits per second, recently
    std::deque<std::pair<clock_type::time_point, long long>> recent;

    Window run() {
        // Idle connections are kept for the next requests: a new one starts slow.
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(2 * streams * most_per_stream_sending));
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
        begin();
        for (;;) {
            const auto now = clock_type::now();
            if (http::cancelled(options)) {
                close_all(true);
                throw Error("the speed test was cancelled");
            }
            if (!at_warm && now >= warm) {
                at_warm = {now, moved()};
                for (const auto& t : running) t->at_warm = t->counted;
            }
            if (now >= end || (failures >= give_up_after && running.empty())) return close_window(now);
            if (now >= next_tick) take_rate(now);
            top_up();
            turn();
            if (!sending && rate > 0 && rate < coalesce_below) gather();
            last_turn = clock_type::now();
            sleep_until_needed();
        }
    }

    void begin() {
        start = next_tick = last_turn = clock_type::now();
        const auto after = [&](double s) {
            return start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(s));
        };
        warm = after(seconds * warmup_fraction);
        end = after(seconds);
    }

    Window close_window(clock_type::time_point now) {
        if (!at_warm) at_warm = {start, 0};
        const long long m = moved();
        const double secs = std::chrono::duration<double>(now - at_warm->first).count();
        close_all(true);
        Window w;
        w.total = m;
        w.bits_per_second = secs > 0 ? static_cast<double>(m - at_warm->second) * 8 / secs : 0;
        traffic.bytes = m;
        w.not_measurement = not_measurement > 0 && answered == 0;
        return w;
    }

    void take_rate(clock_type::time_point now) {
        recent.emplace_back(now, moved());
        if (recent.size() > rate_ticks) recent.pop_front();
        const double secs = std::chrono::duration<double>(now - recent.front().first).count();
        rate = secs > 0 ? static_cast<double>(recent.back().second - recent.front().second) * 8 / secs : 0;
        next_tick = now + tick;
    }

    // Enough requests open to keep the line busy for twice a round trip at the
    // recent rate (twice, so that the rate can grow), never fewer than the
    // streams asked for. Uploads look twice as far ahead: each sending
    // socket is held back by its send buffer, so more of them must be open;
    // and where those buffers cannot grow to carry the line between them,
    // more again.
    void top_up() {
        const auto ahead = [&](double round_trips) {
            return static_cast<long long>(rate / 8 * (round_trips * round_trip + 0.002));
        };
        const long long wanted = ahead(sending ? 4 : 2), carried = ahead(2);
        const int most = streams * (sending ? most_per_stream_sending : most_per_stream);
        auto open = [&] { return static_cast<int>(running.size()); };
        auto short_of_data = [&] { return outstanding() < wanted || (sending && in_reach() < carried); };
        while (failures < give_up_after && open() < most && (open() < streams || short_of_data())) {
            const size_t before = running.size();
            add(rate);
            if (running.size() == before) break;
        }
    }

    void turn() {
        int still = 0;
        curl_multi_perform(multi.get(), &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE) finish(msg);
    }

    // Below a few hundred Mbit/s a turn of the loop per arriving packet costs
    // more than the data is worth: the kernel's buffers gather some first,
    // far less than they hold. (Sending needs no such pause: the socket
    // reports room only once a third of its buffer is free.)
    void gather() const {
        // About 32 KiB a stream, within 1 to 10 ms.
        const double secs = std::clamp(32768.0 * streams / (rate / 8), 0.001, 0.010);
        const auto gathered =
            last_turn + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(secs));
        if (gathered > clock_type::now() && gathered < end) std::this_thread::sleep_until(gathered);
    }

    // Until a socket is ready, or the next tick, the ramp-up's end or the window's.
    void sleep_until_needed() {
        const auto wake = std::min({next_tick, at_warm ? end : warm, end});
        const auto now = clock_type::now();
        if (wake <= now) return;
        // Rounded up: a wait cut to zero would spin until the tick.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        if (!running.empty()) curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        else std::this_thread::sleep_for(std::min<clock_type::duration>(wait, tick));
    }
};

Window run_window(int threads, double seconds, double warmup_fraction, double ping_ms, const http::Options& options,
                  bool sending, std::function<void(Transfer&, int, long)> setup, Client::Traffic& traffic) {
    traffic = Client::Traffic{};
    traffic.streams = std::max(1, threads);
    // The service's limit is for its small requests; a transfer may last as long
    // as the window the configuration asks for, and the window ends it anyway.
    http::Options transfer = options;
    transfer.total_timeout = static_cast<long>(std::ceil(seconds)) + transfer_margin_seconds;
    Engine e(traffic.streams, seconds, warmup_fraction, ping_ms / 1000.0, transfer, sending, std::move(setup), traffic);
    return e.run();
}

}  // namespace

void Client::download(int threads) {
    if (!results_.server) throw Error("no server chosen");
    const std::string base = results_.server->base();
    std::vector<std::string> urls;
    for (int size : image_sizes)
        for (int i = 0; i < config_.threads_per_url; ++i)
            urls.push_back(base + "/random" + std::to_string(size) + "x" + std::to_string(size) + ".jpg");
    const size_t last_size_from = urls.size() - config_.threads_per_url;
    const Window w = run_window(threads, config_.download_seconds, warmup_fraction, results_.ping, options_, false, [&](Transfer& t, int i, long buffer) {
        // After one pass the largest image keeps the link busy to the end of the window.
        const size_t k = static_cast<size_t>(i) < urls.size() ? i : last_size_from + i % config_.threads_per_url;
        const std::string url = cache_buster(urls[k], i);
        t.least = least_image_bytes(image_sizes[k / config_.threads_per_url]);
        curl_easy_setopt(t.easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.easy.get(), CURLOPT_BUFFERSIZE, buffer);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEFUNCTION, count_if_ok);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEDATA, &t);
    }, download_traffic_);
    results_.bytes_received = w.total;
    results_.download = w.measured("download");
}

void Client::upload(int threads) {
    if (!results_.server) throw Error("no server chosen");
    // Every body is the start of the largest one.
    const long largest = *std::max_element(config_.upload_sizes.begin(), config_.upload_sizes.end());
    const std::string body = upload_body(static_cast<size_t>(largest));
    const size_t planned = config_.upload_sizes.size() * config_.uploads_per_size;
    const Window w = run_window(threads, config_.upload_seconds, warmup_fraction, results_.ping, options_, true, [&](Transfer& t, int i, long buffer) {
        const size_t k = static_cast<size_t>(i) < planned ? i / config_.uploads_per_size : config_.upload_sizes.size() - 1;
        t.size = config_.upload_sizes[k];
        const std::string url = cache_buster(results_.server->url);
        curl_easy_setopt(t.easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(t.easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.size));
        curl_easy_setopt(t.easy.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(t.easy.get(), CURLOPT_UPLOAD_BUFFERSIZE, buffer);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEFUNCTION, keep_text);
        curl_easy_setopt(t.easy.get(), CURLOPT_WRITEDATA, &t.reply);
    }, upload_traffic_);
    results_.bytes_sent = w.total;
    results_.upload = w.measured("upload");
}

}  // namespace speedtest
