/*
 * Runs small servers on loopback for tests to talk to. An HTTP fake registers its routes on the
 * httplib server, then start() binds a free port and serves from another thread; each handler
 * records the request before it answers, so a test that has the reply can already read the
 * request. The raw TCP fakes share one accept loop, which hands every connection to the subclass's
 * on_accept(). Data that both threads touch sits behind a mutex or in an atomic. Threads are
 * joined on destruction, and state they still use has to outlive them.
 */
#include "fakes.h"

#include <chrono>
#include <stdexcept>

namespace fakes {

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns '+' into a space and "%41" into 'A' (4 * 16 + 1 = 65). A '%' without two hex digits after
// it, as in "5%" or "%zz", is copied as it stands.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Binds without listening. A port of 0 lets the system choose, and the number it chose is written
// back through the reference. The caller owns the socket; on failure it is closed before the
// throw.
sock::socket_t bound_socket(int& port) {
    const auto fd = sock::open(AF_INET, SOCK_STREAM);
    if (fd == sock::invalid) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        sock::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

Form decode_form(const std::string& body) {
    Form out;
    // Without this an empty body would yield one pair of empty strings, since the loop adds a pair
    // before it tests for the end.
    if (body.empty()) return out;
    size_t start = 0;
    // For "a=1&b" the first '&' is at 3, giving ("a", "1"); the second search finds none, so amp
    // becomes 5, the size, and ("b", "") is the last pair.
    for (;;) {
        size_t amp = body.find('&', start);
        if (amp == std::string::npos) amp = body.size();
        const std::string pair = body.substr(start, amp - start);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            out.emplace_back(unescape(pair), "");
        else
            out.emplace_back(unescape(pair.substr(0, eq)), unescape(pair.substr(eq + 1)));
        start = amp + 1;
        if (amp == body.size()) break;
    }
    return out;
}

HttpFake::HttpFake(const TestCA* tls_ca) : tls_(tls_ca != nullptr) {
    if (tls_ca)
        server_ = std::make_unique<httplib::SSLServer>(tls_ca->server_cert.c_str(), tls_ca->server_key.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
}

HttpFake::~HttpFake() { stop(); }

void HttpFake::start() {
    // Binding happens on the caller's thread, so port_ is known, and a failure can be thrown,
    // before the server thread exists. listen_after_bind() blocks, hence the thread.
    port_ = server_->bind_to_any_port(listen_host());
    if (port_ <= 0) throw std::runtime_error("fake service could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Polls every 2 ms until the server reports that it runs, for 5 seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void HttpFake::stop() {
    // The joinable() test lets stop() be called again: a subclass or owner may stop the fake
    // early, and the base destructor then finds nothing to do.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string HttpFake::base_url() const {
#ifdef _WIN32
    // Schannel (curl 7.88) matches only DNS names: the certificate's DNS:localhost.
    const std::string host = tls_ && listen_host() == "127.0.0.1" ? "localhost" : listen_host();
#else
    const std::string& host = listen_host();
#endif
    return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

void HttpFake::record(const httplib::Request& req) {
    // The copy is made before the lock is taken, so handlers on different server threads hold each
    // other up only for the push.
    Request r{req.method, req.path, req.target, req.get_header_value("Content-Type"), req.get_header_value("User-Agent"),
              req.body};
    std::lock_guard lock(m_);
    requests_.push_back(std::move(r));
}

std::vector<Request> HttpFake::requests() const {
    std::lock_guard lock(m_);
    return requests_;
}

size_t HttpFake::request_count() const {
    std::lock_guard lock(m_);
    return requests_.size();
}

ErrorReportFake::ErrorReportFake(const TestCA* tls_ca) : HttpFake(tls_ca) {
    server().Post("/logerrors.php", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = status.load();
        res.set_content("Thank you.", "text/plain");
    });
    start();
}

const char* const GeoFake::fail_json = R"({"status":"fail","message":"invalid query","query":"nowhere.invalid"})";

std::string GeoFake::success_json(const std::string& query) {
    return std::string(R"({"status":"success","country":"Österreich","countryCode":"AT","region":"9",)") +
           R"("regionName":"Wien","city":"Wien","zip":"1010","lat":48.2049,"lon":16.3662,)" +
           R"("timezone":"Europe/Vienna","isp":"Fake Telekom Austria","org":"Fake Org","as":"AS8447 Fake",)" +
           R"("query":")" + (query.empty() ? "203.0.113.7" : query) + R"("})";
}

GeoFake::GeoFake() : HttpFake(nullptr) {
    server().Get(R"(/json/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        const std::string query = req.matches[1];
        // Held until the reply is set, because the bindings below refer into the map, which
        // set_reply() may change from the test's thread.
        std::lock_guard lock(replies_m_);
        if (auto it = replies_.find(query); it != replies_.end()) {
            const auto& [status, body, type] = it->second;
            res.status = status;
            res.set_content(body, type.c_str());
        } else {
            res.set_content(success_json(query), "application/json; charset=utf-8");
        }
    });
    start();
}

void GeoFake::set_reply(const std::string& query, int status, const std::string& body, const std::string& type) {
    std::lock_guard lock(replies_m_);
    replies_[query] = {status, body, type};
}

std::vector<std::string> GeoFake::queries() const {
    std::vector<std::string> out;
    // Cuts the six characters of "/json/", so "/json/example.com" gives "example.com". The one
    // route recorded here starts with them, so substr() can't go out of range.
    for (const auto& r : requests()) out.push_back(r.path.substr(std::string("/json/").size()));
    return out;
}

EchoFake::EchoFake(std::string address, const TestCA* tls_ca) : HttpFake(tls_ca), body(std::move(address)) {
    server().Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.status = status.load();
        res.set_content(body, status.load() == 200 ? "text/plain" : "text/html");
    });
    start();
}

// The socket listens from here on, so clients can connect and queue before start(). The thread is
// not started here because on_accept() is pure virtual until the subclass has been constructed.
TcpListener::TcpListener(int port) : port_(port) {
    fd_ = bound_socket(port_);
    ::listen(fd_, 16);
}

void TcpListener::start() {
    thread_ = std::thread([this] {
        while (!stop_) {
            // A short wait instead of a blocking accept() brings the loop back to stop_ when
            // nobody connects.
            if (sock::wait(fd_, false, 20) > 0) {
                const auto c = ::accept(fd_, nullptr, nullptr);
                if (c != sock::invalid) {
                    ++accepted_;
                    // Runs on the accept thread, so connections are handled one after another, and
                    // stop() waits for the current one. The callee takes over the socket and has
                    // to close it.
                    on_accept(c);
                }
            }
        }
    });
}

void TcpListener::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

TcpListener::~TcpListener() {
    // Subclasses stop the thread in their own destructors, before their state goes.
    sock::close(fd_);
}

TcpAcceptor::~TcpAcceptor() { stop(); }
void TcpAcceptor::on_accept(sock::socket_t fd) { sock::close(fd); }

SilentServer::~SilentServer() {
    // Once the thread is joined nothing adds to clients_, so the list can be walked without a
    // lock.
    stop();
    for (const auto c : clients_) sock::close(c);
}

WhoisFake::WhoisFake(std::function<std::string(const std::string&)> reply, int port)
    : TcpListener(port), reply_(std::move(reply)) {
    start();
}

WhoisFake::~WhoisFake() { stop(); }

void WhoisFake::on_accept(sock::socket_t fd) {
    std::string query;
    char c;
    // Reads one byte at a time until CRLF, 1024 bytes, a timeout or the peer's close, whichever
    // comes first.
    while (query.size() < 1024) {
        if (sock::wait(fd, false, 2000) != 1 || ::recv(fd, &c, 1, 0) != 1) break;
        query += c;
        if (query.size() >= 2 && query.compare(query.size() - 2, 2, "\r\n") == 0) break;
    }
    {
        std::lock_guard lock(m_);
        queries_.push_back(query);
    }
    // Drops the line end: "example.com\r\n" has 13 characters and reply_ gets the first 11.
    // queries_ keeps all 13.
    const std::string out = reply_(query.substr(0, query.size() >= 2 ? query.size() - 2 : 0));
    // send() may take only part of the data, so the loop goes on from what was sent and gives up
    // when the client has gone.
    for (size_t sent = 0; sent < out.size();) {
        const auto n = ::send(fd, out.data() + sent, static_cast<int>(out.size() - sent), sock::no_sigpipe);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (reset) {
        linger hard{1, 0};  // closing then sends RST
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    }
    sock::close(fd);
}

std::vector<std::string> WhoisFake::queries() const {
    std::lock_guard lock(m_);
    return queries_;
}

// The port was bound but never listened on, and it is released again before the number is
// returned.
int refused_port() {
    int port = 0;
    sock::close(bound_socket(port));
    return port;
}

}  // namespace fakes

namespace fakes {

BodyFake::BodyFake(Mode mode, const TestCA* tls_ca) : HttpFake(tls_ca) {
    auto serve = [this, mode](const httplib::Request& req, httplib::Response& res) {
        record(req);
        // httplib calls the provider again and again after the handler has returned, so mode is
        // captured by value; returning false ends the body.
        res.set_chunked_content_provider("application/octet-stream", [this, mode](size_t, httplib::DataSink& sink) {
            if (stopping_) return false;
            if (mode == Mode::Trickle) {
                if (!sink.write("1", 1)) return false;
                ++sent_;
                // 50 naps of 10 ms make the half second between bytes. One long sleep would hold
                // up the destructor for its whole length.
                for (int i = 0; i < 50 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !stopping_.load();
            }
            static const std::string block(16384, '1');
            if (!sink.write(block.data(), block.size())) return false;
            sent_ += static_cast<long long>(block.size());
            return true;
        });
    };
    server().Get(".*", serve);
    server().Post(".*", [serve](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    start();
}

BodyFake::~BodyFake() {
    // Has to come before stop(): the join waits for running providers, and they end only on this
    // flag or a failed write. Stopping here rather than in the base destructor also keeps the flag
    // and counter alive while providers use them.
    stopping_ = true;
    stop();
}

BusyCores::BusyCores(int cores) {
    for (int i = 0; i < cores; ++i)
        threads_.emplace_back([this] {
            // Relaxed loads keep the loop a real one without touching memory others use.
            while (spinning_.load(std::memory_order_relaxed)) {
            }
        });
}

BusyCores::~BusyCores() {
    // The flag ends the loops, and the joins must follow, since destroying a joinable std::thread
    // terminates the program. With cores at 0 there is nothing to join.
    spinning_ = false;
    for (auto& t : threads_) t.join();
}

}  // namespace fakes
