/*
 * Plays a speed-test service for a client: directory hands out the configuration and the server
 * lists, and the URLs in those lists lead to servers, where latency, image and upload requests are
 * answered. The first path segment there is a TestServer's id, which the handlers look up in list_
 * to choose how to behave or fail. Atomic counters add up the traffic across handler threads, and
 * stopping_ releases the handlers that stall on purpose once the object is destroyed.
 */
#include "speedfake.h"

#include <nlohmann/json.hpp>

namespace fakes {

// Routes are registered before either server starts. list_ does not change after this, so handlers
// on many threads read it without a lock.
SpeedtestFake::SpeedtestFake(std::vector<TestServer> list, int test_seconds, const TestCA* ca,
                             const std::function<void(httplib::Server&)>& tune)
    : directory(ca), list_(std::move(list)), refused_port_(refused_port()) {
    const std::string len = std::to_string(test_seconds);
    // Must be filled before serve_directory starts answering. The handler reads it without a lock,
    // so a test has to replace it before the first request. With test_seconds 3, both download and
    // upload get testlength="3".
    config_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
<client ip="203.0.113.7" lat="48.1936" lon="16.3726" isp="Fake Telekom" isprating="3.7" rating="0" ispdlavg="0" ispulavg="0" loggedin="0" country="AT" />
<server-config threadcount="4" ignoreids="" notonmap="" forcepingid="" preferredserverid=""/>
<times dl1="5000000" dl2="35000000" dl3="800000000" ul1="1000000" ul2="8000000" ul3="35000000"/>
<download testlength=")" + len + R"(" initialtest="250K" mintestsize="250K" threadsperurl="4"/>
<upload testlength=")" + len + R"(" ratio="5" initialtest="0" mintestsize="32K" threads="2" maxchunksize="512K" maxchunkcount="50" threadsperurl="4"/>
<latency testlength="10" waittime="50" timeout="20"/>
</settings>)";

    serve_directory();
    servers.server().Get(R"(/([^/]+)/latency\.txt)", [this](const httplib::Request& req, httplib::Response& res) {
        // Recorded before the delay, so latency_requests already counts a probe that is still
        // waiting for its answer.
        servers.record(req);
        for (const auto& s : list_)
            if (s.id == req.matches[1]) {
                std::this_thread::sleep_for(std::chrono::milliseconds(s.latency_ms));
                res.set_content(s.latency_body, "text/plain");
                return;
            }
        res.status = 404;
    });
    servers.server().Get(R"(/([^/]+)/random(\d+)x\d+\.jpg)",
                         [this](const httplib::Request& req, httplib::Response& res) { serve_image(req, res); });
    // Read as a stream: cpp-httplib caps urlencoded bodies it buffers at 8 KiB.
    servers.server().Post(R"(/([^/]+)/upload\.php)", [this](const httplib::Request& req, httplib::Response& res,
                                                            const httplib::ContentReader& read) {
        take_upload(req, res, read);
    });
    // What the upload endpoints have received so far: the benchmark's receiver-side count.
    servers.server().Get("/received", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(uploaded_.load()), "text/plain");
    });
    // As a real test server does, it serves every connection a client opens at
    // once; with cpp-httplib's default pool (8 threads on a small machine),
    // idle kept-alive connections would hold every thread while the client's
    // open uploads waited unread, and a window would move nothing.
    servers.server().new_task_queue = [] { return new httplib::ThreadPool(128); };
    // Runs after the task queue is set, so tune can replace that too.
    if (tune) tune(servers.server());
    servers.start();
}

// The list bodies are built anew for each request, so their URLs carry the port that servers has
// by then.
void SpeedtestFake::serve_directory() {
    directory.server().Get("/speedtest-config.php", [this](const httplib::Request& req, httplib::Response& res) {
        directory.record(req);
        res.set_content(config_xml, "text/xml");
    });
    directory.server().Get("/api/js/servers", [this](const httplib::Request& req, httplib::Response& res) {
        directory.record(req);
        serve_source(json, json_list(), "application/json", res);
    });
    directory.server().Get("/speedtest-servers-static.php", [this](const httplib::Request& req, httplib::Response& res) {
        directory.record(req);
        serve_source(static_xml, xml_list(), "text/xml", res);
    });
    directory.server().Get("/speedtest-servers.php", [this](const httplib::Request& req, httplib::Response& res) {
        directory.record(req);
        serve_source(dynamic_xml, xml_list(), "text/xml", res);
    });
    directory.start();
}

// An id that is not in list_ gets the full image. Only the first number in the name sets the size:
// random1000x1000 is 1000 * 1000 / 8 = 125000 bytes. image_requests_ counts portal and error pages
// too, while served_ counts image bytes alone.
void SpeedtestFake::serve_image(const httplib::Request& req, httplib::Response& res) {
    ++image_requests_;
    Images mode = Images::Full;
    for (const auto& s : list_)
        if (s.id == req.matches[1]) mode = s.images;
    const long total = image_bytes(std::stoi(req.matches[2]));
    if (mode == Images::PortalPage) {
        res.set_content("<html><body>Please log in to use the Wi-Fi.</body></html>", "text/html");
        return;
    }
    if (mode == Images::ErrorPage) {
        // A full-size error page: its bytes are no measurement.
        res.status = 500;
        res.set_content("<html>" + std::string(static_cast<size_t>(total), 'e') + "</html>", "text/html");
        return;
    }
    res.set_content_provider(static_cast<size_t>(total), "image/jpeg",
                             [this, mode, total](size_t offset, size_t, httplib::DataSink& sink) {
                                 static const std::string block(65536, 'j');
                                 // The first block goes out in every mode that gets here, so the
                                 // failing ones fail after real data has arrived. An image that
                                 // fits into one block, such as random700x700 with 61250 bytes, is
                                 // complete by then and neither stalls nor breaks off.
                                 if (offset > 0 && mode != Images::Full) {
                                     if (mode == Images::CloseMidBody) return false;
                                     while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     return false;
                                 }
                                 // The last block is cut to what is left: 125000 bytes go out as
                                 // 65536 and then 59464.
                                 const size_t n = std::min<size_t>(block.size(), total - offset);
                                 if (!sink.write(block.data(), n)) return false;
                                 served_ += static_cast<long long>(n);
                                 return true;
                             });
}

// Unless it stalls, an upload is read to its end before the answer is chosen, so its bytes count
// in uploaded_ even when the reply is an error or a portal page. n is this request's share,
// uploaded_ the sum over all requests.
void SpeedtestFake::take_upload(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& read) {
    Uploads mode = Uploads::Normal;
    for (const auto& s : list_)
        if (s.id == req.matches[1]) mode = s.uploads;
    // The order of the two tests matters: upload_requests_ goes up only for StallFirst servers.
    // The first upload to any of them sees 0 and stalls, and the later ones run normally.
    const bool stall = mode == Uploads::StallFirst && upload_requests_++ == 0;
    long long n = 0;
    read([&](const char*, size_t len) {
        n += static_cast<long long>(len);
        uploaded_ += static_cast<long long>(len);  // live, for the benchmark
        // The chunk that reaches 65536 bytes is already counted here. An upload that stays below
        // that ends normally even when stall is set.
        if (stall && n >= 65536) {
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        return true;
    });
    if (mode == Uploads::CloseEach) res.set_header("Connection", "close");
    if (mode == Uploads::PortalPage) {
        res.set_content("<html><body>Please log in to use the Wi-Fi.</body></html>", "text/html");
        return;
    }
    // CloseEach has only set a header so far, so it can be combined with an error status;
    // PortalPage has returned and ignores upload_status.
    for (const auto& s : list_)
        if (s.id == req.matches[1] && s.upload_status != 200) {
            res.status = s.upload_status;
            res.set_content("<html>Internal Server Error</html>", "text/html");
            return;
        }
    res.set_content("size=" + std::to_string(n), "text/plain");
}

// stopping_ is set first, because a stalled handler loops until it sees it and would hold up the
// shutdown. Both servers are stopped in the body, while list_ and the counters still exist: they
// are declared after the servers and so are destroyed before them.
SpeedtestFake::~SpeedtestFake() {
    stopping_ = true;
    servers.stop();
    directory.stop();
}

// Lies about 1.6 km from the client position in config_xml, as 48.2082 - 48.1936 is 0.0146 degrees
// of latitude. The fields not set here keep their defaults, so it answers without delay or
// failure.
SpeedtestFake::TestServer SpeedtestFake::vienna() {
    TestServer v;
    v.id = "vienna";
    v.lat = "48.2082";
    v.lon = "16.3738";
    v.name = "Wien";
    return v;
}

// A refused server differs in the port alone, so it is listed like the others but cannot be
// reached. latency.txt and the images sit beside upload.php in the same folder, so a client can
// derive their addresses from this one.
std::string SpeedtestFake::server_url(const TestServer& s) const {
    const int port = s.refused ? refused_port_ : servers.port();
    return "http://" + listen_host() + ":" + std::to_string(port) + "/" + s.id + "/upload.php";
}

int SpeedtestFake::latency_requests(const std::string& id) const {
    int n = 0;
    for (const auto& r : servers.requests())
        if (r.path == "/" + id + "/latency.txt") ++n;
    return n;
}

// url carries the port in use, while host is a fixed text that need not match it. dump escapes the
// strings, which xml_list does not.
std::string SpeedtestFake::json_list() const {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& s : list_)
        a.push_back({{"url", server_url(s)}, {"lat", s.lat}, {"lon", s.lon}, {"distance", 40}, {"name", s.name},
                     {"country", s.country}, {"cc", s.cc}, {"sponsor", s.sponsor}, {"id", s.id}, {"preferred", 0},
                     {"https_functional", 0}, {"host", "127.0.0.1:8080"}});
    return a.dump();
}

// Values are pasted in as they are, so the fields of a TestServer must not hold a double quote, &
// or <.
std::string SpeedtestFake::xml_list() const {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n<servers>\n";
    for (const auto& s : list_)
        x += "<server url=\"" + server_url(s) + "\" lat=\"" + s.lat + "\" lon=\"" + s.lon + "\" name=\"" + s.name +
             "\" country=\"" + s.country + "\" cc=\"" + s.cc + "\" sponsor=\"" + s.sponsor + "\" id=\"" + s.id +
             "\" host=\"127.0.0.1:8080\"/>\n";
    return x + "</servers>\n</settings>\n";
}

// mode is read at each request, so a test can switch a source between two requests. Empty and
// Garbage keep status 200, and a client can tell them only by the body; TooMany shows in the
// status.
void SpeedtestFake::serve_source(std::atomic<Source>& mode, const std::string& body, const char* type,
                                 httplib::Response& res) const {
    switch (mode.load()) {
    case Source::Ok: res.set_content(body, type); break;
    case Source::Empty: res.set_content("", type); break;
    case Source::TooMany: res.status = 429; res.set_content("Too Many Requests", "text/plain"); break;
    case Source::Garbage: res.set_content("<html><body>Please try again later", "text/html"); break;
    }
}

}  // namespace fakes
