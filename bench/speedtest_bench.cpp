// Accuracy benchmark of the speed-test client (run by speedtest_accuracy.sh).
//
//   speedtest_bench serve <listen-ip> <info-file>   the fake network, until SIGTERM
//   speedtest_bench measure <info-file> <true-rate-mbit>
//
// measure runs the client (4 transfers each way), then plain parallel transfers
// (4 streams of sequential large requests, no ramp-up trimming beyond 2 s) as
// the reference "true" goodput, and prints measured/true and CPU seconds per GB.
#include <speedfake.h>
#include <speedtest.h>

#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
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

// Goodput of 4 plain streams for `seconds`, counting bytes after the first 2 s:
// at the client for downloads, at the server (receiver) for uploads.
double plain_rate(const std::string& url, const std::string& ca, bool upload, double seconds,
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
    auto count = [&] { return upload ? received(received_url) : bytes.load(); };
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

int serve(const std::string& ip, const std::string& info) {
    fakes::listen_host() = ip;
    const fakes::TestCA ca = fakes::TestCA::create("tessivo-bench-ca", ip);
    fakes::SpeedtestFake::TestServer s;
    s.id = "bench";
    s.lat = "48.2";
    s.lon = "16.4";
    s.name = "Bench";
    fakes::SpeedtestFake fake({s}, 10, &ca);
    {
        std::ofstream out(info + ".tmp");
        out << fake.base_url() << "\n" << ca.ca_cert << "\n" << fake.server_url(s) << "\n";
    }
    std::rename((info + ".tmp").c_str(), info.c_str());
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

int measure(const std::string& info, double nominal_mbit) {
    std::ifstream in(info);
    std::string base, ca, upload_url;
    std::getline(in, base);
    std::getline(in, ca);
    std::getline(in, upload_url);
    http::Options o;
    o.ca_bundle = ca;
    speedtest::Client client(speedtest::endpoints_for(base), o);
    client.best_server();
    const double cpu0 = cpu_seconds();
    client.download(4);
    client.upload(4);
    const double cpu = cpu_seconds() - cpu0;
    const auto& r = client.results();
    const std::string image = upload_url.substr(0, upload_url.rfind('/')) + "/random4000x4000.jpg";
    const std::string root = upload_url.substr(0, upload_url.find('/', upload_url.find("//") + 2));
    const double true_down = plain_rate(image, ca, false, 10, "");
    const double true_up = plain_rate(upload_url, ca, true, 10, root + "/received");
    const double gb = (r.bytes_received + r.bytes_sent) / 1e9;
    std::printf("%8.0f Mbit/s  download %9.2f / %9.2f Mbit/s = %.3f   upload %9.2f / %9.2f Mbit/s = %.3f   "
                "ping %.2f ms   CPU %.3f s/GB\n",
                nominal_mbit, r.download / 1e6, true_down / 1e6, r.download / true_down, r.upload / 1e6,
                true_up / 1e6, r.upload / true_up, r.ping, gb > 0 ? cpu / gb : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "measure" && argc == 4) return measure(argv[2], std::atof(argv[3]));
    std::cerr << "usage: speedtest_bench serve IP INFO | measure INFO MBIT\n";
    return 2;
}
