// Accuracy benchmark of the speed-test client (run by speedtest_accuracy.sh).
//
//   speedtest_bench serve <listen-ip> <info-file>   the fake network, until SIGTERM
//   speedtest_bench rtt <info-file>                 the idle round trip to the server
//   speedtest_bench measure <info-file> <true-rate-mbit> [<rtt-ms>]
//
// measure runs the client (4 streams each way), then 4 (PLAIN_STREAMS) plain TCP streams each way
// (unbroken for 10 s, counted at the receiver after the first 2 s) as the
// reference "true" goodput, and prints measured/true, the ping, CPU seconds per
// GB moved and the bytes each request moved.
#include <speedfake.h>
#include <speedtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>
#include <vector>
#include <algorithm>
#include <thread>

namespace {

volatile std::sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

size_t add_bytes(char*, size_t size, size_t n, void* user) {
    *static_cast<std::atomic<long long>*>(user) += static_cast<long long>(size * n);
    return size * n;
}

struct Body {
    const std::string* data;
    size_t pos;
    std::atomic<long long>* done;
};

size_t read_body(char* buf, size_t size, size_t n, void* user) {
    auto* b = static_cast<Body*>(user);
    const size_t take = std::min(size * n, b->data->size() - b->pos);
    std::copy_n(b->data->data() + b->pos, take, buf);
    b->pos += take;
    return take;
}

size_t keep(char* d, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(d, size * n);
    return size * n;
}

// The upload bytes the fake server has received so far.
long long received(const std::string& url) {
    CURL* c = curl_easy_init();
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return std::atoll(body.c_str());
}

// TCP segments sent again in this network namespace, which holds the client
// alone while it runs; -1 where the counter cannot be read.
long long retransmitted() {
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        if (names.rfind("Tcp:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        for (std::string name, value; n >> name && v >> value;)
            if (name == "RetransSegs") return std::atoll(value.c_str());
    }
    return -1;
}

// Bits per second that `count` grows by after the first 2 s of `seconds`; then
// sets `done` and waits for the streams.
double goodput(double seconds, const std::function<long long()>& count, std::atomic<bool>& done,
               std::vector<std::thread>& streams) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long long at_warm = count();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - 2));
    const long long at_end = count();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    done = true;
    for (auto& t : streams) t.join();
    return (at_end - at_warm) * 8 / secs;
}

// The reference as it was first taken: 4 streams of back-to-back requests for the
// largest objects, counted after the first 2 s at the receiver. On a long path the
// round trip between requests keeps it below the line.
double http_rate(const std::string& url, const std::string& ca, bool upload, double seconds,
                  const std::string& received_url) {
    std::atomic<long long> bytes{0};
    std::atomic<bool> done{false};
    const std::string body = upload ? speedtest::upload_body(7340032) : std::string();
    std::vector<std::thread> streams;
    for (int i = 0; i < 4; ++i)
        streams.emplace_back([&] {
            CURL* c = curl_easy_init();
            curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
            while (!done) {
                curl_easy_setopt(c, CURLOPT_URL, url.c_str());
                Body b{&body, 0, &bytes};
                std::atomic<long long> ignored{0};
                if (upload) {
                    curl_easy_setopt(c, CURLOPT_POST, 1L);
                    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_body);
                    curl_easy_setopt(c, CURLOPT_READDATA, &b);
                    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, add_bytes);
                    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ignored);
                } else {
                    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, add_bytes);
                    curl_easy_setopt(c, CURLOPT_WRITEDATA, &bytes);
                }
                curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(seconds * 1000) + 2000);
                curl_easy_perform(c);
            }
            curl_easy_cleanup(c);
        });
    return goodput(seconds, [&] { return upload ? received(received_url) : bytes.load(); }, done, streams);
}

// The reference "true" rate: plain TCP streams on the same link, each one
// unbroken for the whole run, so no request boundary or HTTP exchange is in it.
// A small server beside the fake: a client sends 'D' and is sent data until it
// closes, 'U' and sends data that is counted, or 'C' and gets the count so far.
std::atomic<long long> plain_received{0};

void plain_session(int fd) {
    char mode = 0;
    if (recv(fd, &mode, 1, 0) != 1) mode = 0;
    std::vector<char> buf(1 << 18, 'p');
    if (mode == 'D') {
        while (send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) > 0) {
        }
    } else if (mode == 'U') {
        for (ssize_t n; (n = recv(fd, buf.data(), buf.size(), 0)) > 0;) plain_received += n;
    } else if (mode == 'C') {
        const std::string count = std::to_string(plain_received.load());
        send(fd, count.data(), count.size(), MSG_NOSIGNAL);
    }
    close(fd);
}

int plain_listen(const std::string& ip) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 16);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread([fd] {
        for (;;) {
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::thread(plain_session, c).detach();
        }
    }).detach();
    return ntohs(a.sin_port);
}

int plain_connect(const sockaddr_in& to, char mode) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 || send(fd, &mode, 1, 0) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

long long plain_count(const sockaddr_in& to) {
    const int fd = plain_connect(to, 'C');
    char text[32] = {0};
    size_t got = 0;
    for (ssize_t n; fd >= 0 && got < sizeof text - 1 && (n = recv(fd, text + got, sizeof text - 1 - got, 0)) > 0;)
        got += static_cast<size_t>(n);
    if (fd >= 0) close(fd);
    return std::atoll(text);
}

// Goodput of `count` plain streams for `seconds`, counting bytes after the first
// 2 s at the receiver: the client for downloads, the server for uploads.
double plain_rate(const sockaddr_in& to, bool upload, double seconds, int count) {
    std::atomic<long long> bytes{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> streams;
    for (int i = 0; i < count; ++i)
        streams.emplace_back([&] {
            const int fd = plain_connect(to, upload ? 'U' : 'D');
            if (fd < 0) return;
            timeval tv{0, 200000};  // so that the end of the run is seen
            setsockopt(fd, SOL_SOCKET, upload ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof tv);
            std::vector<char> buf(1 << 18, 'u');
            while (!done) {
                const ssize_t n = upload ? send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) : recv(fd, buf.data(), buf.size(), 0);
                if (n > 0 && !upload) bytes += n;
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            }
            linger l{1, 0};  // stop at once, drop what is unsent
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(fd);
        });
    return goodput(seconds, [&] { return upload ? plain_count(to) : bytes.load(); }, done, streams);
}

int serve(const std::string& ip, const std::string& info) {
    fakes::listen_host() = ip;
    const fakes::TestCA ca = fakes::TestCA::create("tessivo-bench-ca", ip);
    fakes::SpeedtestFake::TestServer s;
    s.id = "bench";
    s.lat = "48.2";
    s.lon = "16.4";
    s.name = "Bench";
    // A real test server keeps its connections alive (the fake already takes many at once).
    fakes::SpeedtestFake fake({s}, 10, &ca, [](httplib::Server& server) {
        server.set_keep_alive_max_count(1000000);
        server.set_keep_alive_timeout(60);
    });
    {
        std::ofstream out(info + ".tmp");
        out << fake.base_url() << "\n" << ca.ca_cert << "\n" << fake.server_url(s) << "\n" << plain_listen(ip) << "\n";
    }
    std::rename((info + ".tmp").c_str(), info.c_str());
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

struct Info {
    std::string base, ca, upload_url;
    sockaddr_in server{};  // the fake's test server
    sockaddr_in plain{};   // the plain-stream server beside it
};

Info read_info(const std::string& file) {
    std::ifstream in(file);
    Info i;
    std::string port;
    std::getline(in, i.base);
    std::getline(in, i.ca);
    std::getline(in, i.upload_url);
    std::getline(in, port);
    const std::string& u = i.upload_url;  // http://IP:PORT/...
    const auto host_at = u.find("//") + 2, colon = u.find(':', host_at), slash = u.find('/', colon);
    i.server.sin_family = AF_INET;
    i.server.sin_port = htons(static_cast<uint16_t>(std::stoi(u.substr(colon + 1, slash - colon - 1))));
    inet_pton(AF_INET, u.substr(host_at, colon - host_at).c_str(), &i.server.sin_addr);
    i.plain = i.server;
    i.plain.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    return i;
}

// The median time of a TCP connect to the fake's test server: one idle round trip.
int rtt(const std::string& file) {
    const Info info = read_info(file);
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const auto t0 = std::chrono::steady_clock::now();
        if (connect(fd, reinterpret_cast<const sockaddr*>(&info.server), sizeof info.server) == 0)
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        close(fd);
    }
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f\n", ms[ms.size() / 2]);
    return 0;
}

int measure(const std::string& file, double nominal_mbit, double rtt_ms) {
    const Info info = read_info(file);
    http::Options o;
    o.ca_bundle = info.ca;
    speedtest::Client client(speedtest::endpoints_for(info.base), o);
    client.best_server();
    const long long re0 = retransmitted();
    const double cpu0 = cpu_seconds();
    client.download(4);
    const double cpu1 = cpu_seconds();
    const long long re1 = retransmitted();
    client.upload(4);
    const double cpu2 = cpu_seconds();
    const long long re2 = retransmitted();
    const auto& r = client.results();
    // Four plain streams fill the line unless the client's send buffers are held
    // small; then the reference needs more of them (PLAIN_STREAMS).
    const char* count = std::getenv("PLAIN_STREAMS");
    const int plain = count ? std::max(1, std::atoi(count)) : 4;
    const double true_down = plain_rate(info.plain, false, 10, plain);
    const long long re3 = retransmitted();
    const double true_up = plain_rate(info.plain, true, 10, plain);
    const long long re4 = retransmitted();
    const std::string image = info.upload_url.substr(0, info.upload_url.rfind('/')) + "/random4000x4000.jpg";
    const std::string root = info.upload_url.substr(0, info.upload_url.find('/', info.upload_url.find("//") + 2));
    const double http_down = http_rate(image, info.ca, false, 10, "");
    const double http_up = http_rate(info.upload_url, info.ca, true, 10, root + "/received");
    const auto& d = client.download_traffic();
    const auto& u = client.upload_traffic();
    auto per_gb = [](double cpu, long long bytes) { return bytes > 0 ? cpu / (bytes / 1e9) : 0.0; };
    auto per_request = [](const speedtest::Client::Traffic& t) { return t.requests ? t.bytes / t.requests : 0LL; };
    std::printf("%5.0f Mbit/s %3.0f ms | down %7.1f/%7.1f = %.3f (http %.3f) | up %7.1f/%7.1f = %.3f (http %.3f) | "
                "ping %6.2f ms | CPU s/GB down %.2f up %.2f all %.2f | bytes/request down %lld up %lld | "
                "open at most %d/%d | connections %d/%d | requests %d/%d | sent %lld | retransmitted down %lld up %lld (plain up %lld)\n",
                nominal_mbit, rtt_ms, r.download / 1e6, true_down / 1e6, r.download / true_down, r.download / http_down,
                r.upload / 1e6, true_up / 1e6, r.upload / true_up, r.upload / http_up, r.ping, per_gb(cpu1 - cpu0, r.bytes_received),
                per_gb(cpu2 - cpu1, r.bytes_sent), per_gb(cpu2 - cpu0, r.bytes_received + r.bytes_sent),
                per_request(d), per_request(u), d.most_open, u.most_open, d.connections, u.connections, d.requests,
                u.requests, r.bytes_sent, re1 - re0, re2 - re1, re4 - re3);
    // For the script's median and range.
    std::printf("ratios %.4f %.4f %.0f %.0f\n", r.download / true_down, r.upload / true_up, true_down, true_up);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "measure" && argc >= 4) return measure(argv[2], std::atof(argv[3]), argc > 4 ? std::atof(argv[4]) : 0);
    if (mode == "rtt" && argc == 3) return rtt(argv[2]);
    std::cerr << "usage: speedtest_bench serve IP INFO | rtt INFO | measure INFO MBIT [RTT-MS]\n";
    return 2;
}
