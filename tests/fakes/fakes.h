#pragma once

#include "testca.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

using Form = std::vector<std::pair<std::string, std::string>>;

// One request as a fake service received it.
struct Request {
    std::string method;
    std::string path;
    std::string content_type;
    std::string user_agent;
    std::string body;
};

// Decodes an application/x-www-form-urlencoded body, keeping field order.
Form decode_form(const std::string& body);

// An HTTP or HTTPS server on 127.0.0.1 and a free port, run on its own thread.
// Subclasses add the routes of the service they play before start().
class HttpFake {
public:
    // tls_ca: the CA whose server certificate the fake presents; nullptr for plain HTTP.
    explicit HttpFake(const TestCA* tls_ca);
    virtual ~HttpFake();
    HttpFake(const HttpFake&) = delete;
    HttpFake& operator=(const HttpFake&) = delete;

    void start();
    void stop();
    int port() const { return port_; }
    std::string base_url() const;
    httplib::Server& server() { return *server_; }

    std::vector<Request> requests() const;
    size_t request_count() const;

protected:
    void record(const httplib::Request& req);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_;
    mutable std::mutex m_;
    std::vector<Request> requests_;
};

// The maker's error-report endpoint: records each POST to /logerrors.php.
class ErrorReportFake : public HttpFake {
public:
    explicit ErrorReportFake(const TestCA* tls_ca = &test_ca());
    std::atomic<int> status{200};  // what to answer
};

// Accepts TCP connections and never says a word.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> clients_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int refused_port();

}  // namespace fakes
