#pragma once

#include "testca.h"

#include <httplib.h>
#include <sockets.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace fakes {

using Form = std::vector<std::pair<std::string, std::string>>;

// One request as a fake service received it.
struct Request {
    std::string method;
    std::string path;    // decoded
    std::string target;  // as sent, query string included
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

// The geo-location service: GET /json/<query> answers with the JSON set for
// that query (the default reply for any other), as the real free endpoint does.
class GeoFake : public HttpFake {
public:
    GeoFake();
    void set_reply(const std::string& query, int status, const std::string& body, const std::string& type);
    // A reply like the real service's for the address it is given.
    static std::string success_json(const std::string& query);
    static const char* const fail_json;
    std::vector<std::string> queries() const;  // decoded path segments, in order

private:
    mutable std::mutex replies_m_;
    std::map<std::string, std::tuple<int, std::string, std::string>> replies_;
};

// An address-echo service: GET / answers with the caller's "public" address.
class EchoFake : public HttpFake {
public:
    explicit EchoFake(std::string address, const TestCA* tls_ca = &test_ca());
    std::atomic<int> status{200};
    std::string body;  // what it answers
};

// A service gone wrong: any GET or POST gets its headers at once, then a body
// that never ends, a byte every half second (Trickle: under any stall limit)
// or as fast as it goes (Endless).
class BodyFake : public HttpFake {
public:
    enum class Mode { Trickle, Endless };
    explicit BodyFake(Mode mode, const TestCA* tls_ca = &test_ca());
    ~BodyFake() override;
    // Body bytes written so far, over every request.
    long long sent() const { return sent_; }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<long long> sent_{0};
};

// A TCP listener on 127.0.0.1 that hands each accepted connection to a subclass.
class TcpListener {
public:
    virtual ~TcpListener();
    int port() const { return port_; }
    int accepted() const { return accepted_; }

protected:
    explicit TcpListener(int port = 0);  // 0: any free port
    void start();  // subclasses start once they can take connections
    void stop();   // and stop before their own state goes
    virtual void on_accept(sock::socket_t fd) = 0;

private:
    sock::socket_t fd_ = sock::invalid;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// Accepts TCP connections and closes them at once (a host that answers a ping).
class TcpAcceptor : public TcpListener {
public:
    TcpAcceptor() { start(); }
    ~TcpAcceptor() override;

protected:
    void on_accept(sock::socket_t fd) override;
};

// Accepts TCP connections and never says a word.
class SilentServer : public TcpListener {
public:
    SilentServer() { start(); }
    ~SilentServer() override;

protected:
    void on_accept(sock::socket_t fd) override { clients_.push_back(fd); }

private:
    std::vector<sock::socket_t> clients_;
};

// A port-43 WHOIS server: reads one query line, answers with reply(query), closes.
class WhoisFake : public TcpListener {
public:
    // port 0: any free one; a fixed port needs the right to bind it (tests in a namespace of their own).
    explicit WhoisFake(std::function<std::string(const std::string& query)> reply, int port = 0);
    ~WhoisFake() override;
    std::vector<std::string> queries() const;  // as received, CRLF included
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    // Ends each reply with a reset instead of an orderly close.
    std::atomic<bool> reset{false};

protected:
    void on_accept(sock::socket_t fd) override;

private:
    std::function<std::string(const std::string&)> reply_;
    mutable std::mutex m_;
    std::vector<std::string> queries_;
};

// Threads that keep cores busy while it lives, as other work on a user's machine does.
class BusyCores {
public:
    explicit BusyCores(int cores);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> spinning_{true};
    std::vector<std::thread> threads_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int refused_port();

}  // namespace fakes
