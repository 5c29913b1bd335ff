#pragma once

#include "fakes.h"

namespace fakes {

// The speed-test network on loopback: the directory side over HTTPS (config,
// JSON directory, XML lists) and test servers over plain HTTP, as in production.
class SpeedtestFake {
public:
    enum class Source { Ok, Empty, TooMany, Garbage };
    // PortalPage: 200 with a small HTML page, as a captive portal answers every address.
    enum class Images { Full, StallMidBody, CloseMidBody, ErrorPage, PortalPage };
    // How the upload endpoint behaves: normally; closing the connection after
    // every answer; taking 64 KiB of the first upload and then nothing more; or
    // reading it all and answering 200 with a portal's HTML page.
    enum class Uploads { Normal, CloseEach, StallFirst, PortalPage };

    struct TestServer {
        std::string id, lat, lon, name, country = "Austria", cc = "AT", sponsor = "Fake Sponsor";
        int latency_ms = 0;                      // delay before latency.txt answers
        std::string latency_body = "test=test";
        Images images = Images::Full;
        bool refused = false;                    // the url points at a closed port
        int upload_status = 200;                 // what uploads are answered with
        Uploads uploads = Uploads::Normal;
    };
    // A server in Vienna, as most tests and fakenet list it.
    static TestServer vienna();

    // tune: called on the test servers' httplib::Server before it starts (the
    // benchmark keeps connections alive as a real server does).
    explicit SpeedtestFake(std::vector<TestServer> servers, int test_seconds = 1, const TestCA* ca = &test_ca(),
                           const std::function<void(httplib::Server&)>& tune = {});
    ~SpeedtestFake();

    std::string base_url() const { return directory.base_url(); }  // what the program is given
    std::string server_url(const TestServer& s) const;

    std::atomic<Source> json{Source::Ok};
    std::atomic<Source> static_xml{Source::Ok};
    std::atomic<Source> dynamic_xml{Source::Ok};
    std::string config_xml;  // set by the constructor; tests may replace it before use

    long long uploaded() const { return uploaded_; }  // upload body bytes read
    long long served() const { return served_; }      // image bytes handed to the system
    int image_requests() const { return image_requests_; }
    int latency_requests(const std::string& id) const;
    static long image_bytes(int n) { return static_cast<long>(n) * n / 8; }

    HttpFake directory;
    HttpFake servers{nullptr};

private:
    void serve_directory();
    void serve_image(const httplib::Request& req, httplib::Response& res);
    void take_upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read);
    std::string json_list() const;
    std::string xml_list() const;
    void serve_source(std::atomic<Source>& mode, const std::string& body, const char* type, httplib::Response& res) const;

    std::vector<TestServer> list_;
    int refused_port_;
    std::atomic<bool> stopping_{false};
    std::atomic<long long> uploaded_{0};
    std::atomic<long long> served_{0};
    std::atomic<int> upload_requests_{0};
    std::atomic<int> image_requests_{0};
};

}  // namespace fakes
