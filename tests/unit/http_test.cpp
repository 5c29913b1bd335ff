/*
 * Exercises the HTTP client against local fake servers: replies, redirects, causes of failure,
 * time and size limits, encoding, and the public-only guard. A typical test starts a fake, makes a
 * request with options from trusting(), and checks the reply, the cause carried by http::Error, or
 * what the fake recorded. Causes are libcurl codes, so a timeout can be told from an abort or a
 * refused certificate. Requests that might never end run inside ends_within, which turns a hang
 * into a failed test.
 */
#include <fakes.h>
#include <http.h>

#include <curl/curl.h>
#include "trusting.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Serves fixed replies, over TLS with the given CA or over plain HTTP when it is null. Only /ip
// and /form call record, so request_count() leaves out the other routes.
class EchoFake : public fakes::HttpFake {
public:
    explicit EchoFake(const fakes::TestCA* ca) : HttpFake(ca) {
        server().Get("/ip", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_header("X-Served-By", "fake");
            res.set_content("203.0.113.9", "text/plain");
        });
        server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
        server().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("ok", "text/plain");
        });
        server().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server().Get("/slow-body", [](const httplib::Request&, httplib::Response& res) {
            // Headers, then silence: the stall limit must end it.
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                // offset is the number of body bytes sent so far: 0 on the first call, which
                // writes "start", and 5 on the next, which goes silent.
                if (offset == 0) {
                    sink.write("start", 5);
                    return true;
                }
                // Longer than the limit of 1 used in the failures test, so the client has to give
                // up while this still sleeps. Returning false then breaks the response off.
                std::this_thread::sleep_for(std::chrono::seconds(4));
                return false;
            });
        });
        // Comes last, so that the routes are in place before the first request can arrive.
        start();
    }
};

}  // namespace

TEST(HttpGet, ReturnsStatusHeadersAndBodyOverVerifiedTls) {
    EchoFake echo(&fakes::test_ca());
    const auto r = http::get(echo.base_url() + "/ip", trusting());
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("203.0.113.9", r.body);
    // The fake sends "X-Served-By"; the lookup in lower case shows that header names match in any
    // case.
    EXPECT_EQ("fake", r.header("x-served-by"));
    ASSERT_EQ(1u, echo.request_count());
    EXPECT_EQ("Tessivo/1.2", echo.requests()[0].user_agent);

    const auto missing = http::get(echo.base_url() + "/missing", trusting());
    EXPECT_EQ(404, missing.status);  // an error reply is still a reply
    EXPECT_EQ("no such page", missing.body);
}

TEST(HttpGet, FollowsRedirectsFromHttpToHttpsButNotElsewhere) {
    // The handlers of the later fakes capture the earlier ones by reference. Declared in this
    // order, each fake is destroyed before the one its handler uses.
    EchoFake secure(&fakes::test_ca());
    fakes::HttpFake plain(nullptr);
    plain.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure.base_url() + "/ip");
    });
    plain.server().Get("/ip", [](const httplib::Request&, httplib::Response& res) {
        // Differs from the body of the secure /ip, so a failure message shows which server the
        // reply came from.
        res.set_content("198.51.100.66", "text/plain");
    });
    plain.start();
    fakes::HttpFake downgrading(&fakes::test_ca());
    downgrading.server().Get("/downgrade", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.base_url() + "/ip");
    });
    downgrading.start();
    EXPECT_EQ("203.0.113.9", http::get(plain.base_url() + "/moved", trusting()).body);
    // From https: only to https, so nobody on the path writes the reply.
    for (const std::string& url : {secure.base_url() + "/to-file", downgrading.base_url() + "/downgrade"}) {
        // ADD_FAILURE records the failure and goes on without throwing http::Error, so the handler
        // sees only what the client threw.
        try {
            const auto r = http::get(url, trusting());
            ADD_FAILURE() << url << " was followed to: " << r.body;
        } catch (const http::Error& e) {
            EXPECT_EQ(CURLE_UNSUPPORTED_PROTOCOL, e.cause()) << url;
        }
    }
}

TEST(HttpFailures, EachEndsInAnErrorWithItsCause) {
    EchoFake stranger(&fakes::stranger_ca());
    fakes::SilentServer silent;
    EchoFake slow(&fakes::test_ca());
    // One row per way to fail; what names the row in the failure messages, and cause is the
    // libcurl code expected.
    struct Case {
        const char* what;
        std::string url;
        http::Options options;
        int cause;
    };
    const Case cases[] = {
        {"certificate from an untrusted CA", stranger.base_url() + "/ip", trusting(), CURLE_PEER_FAILED_VERIFICATION},
        {"nothing listening", "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/", trusting(),
         CURLE_COULDNT_CONNECT},
        {"server accepts and never answers", "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
         trusting(1, 1), CURLE_OPERATION_TIMEDOUT},
        {"body stalls after the headers", slow.base_url() + "/slow-body", trusting(5, 1), CURLE_OPERATION_TIMEDOUT},
        {"not http at all", "ftp://127.0.0.1/", trusting(), CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        try {
            http::get(c.url, c.options);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const http::Error& e) {
            EXPECT_EQ(c.cause, e.cause()) << c.what << ": " << e.what();
            EXPECT_STRNE("", e.what());
        }
    }
}

TEST(HttpGet, ABodyOverTheCapIsRefused) {
    EchoFake echo(&fakes::test_ca());
    auto o = trusting();
    o.max_body = 11;
    EXPECT_EQ("203.0.113.9", http::get(echo.base_url() + "/ip", o).body);
    o.max_body = 10;
    try {
        http::get(echo.base_url() + "/ip", o);
        FAIL() << "an oversized body was accepted";
    } catch (const http::Error& e) {
        // The code libcurl gives when the write callback does not take all the bytes it was
        // handed.
        EXPECT_EQ(CURLE_WRITE_ERROR, e.cause());
    }
}

TEST(HttpPost, SendsTheFieldsUrlencodedInOrder) {
    EchoFake echo(&fakes::test_ca());
    // The values hold the characters that have a meaning in a form (&, =, +, %), a line end,
    // non-ASCII text and nothing at all. Decoding must give back the same pairs in the same order.
    const http::Fields fields = {
        {"Name", "Tessivo"},
        {"Log", "ERROR:root:Error\n{\"message\": \"a&b=c+d %\"}\n"},
        {"Path", "/home/zoë/My Files"},
        {"Empty", ""},
    };
    const auto r = http::post_form(echo.base_url() + "/form", fields, trusting());
    EXPECT_EQ(200, r.status);
    ASSERT_EQ(1u, echo.request_count());
    const auto req = echo.requests()[0];
    EXPECT_EQ("application/x-www-form-urlencoded", req.content_type);
    EXPECT_EQ(fields, fakes::decode_form(req.body));
}

TEST(FormEncode, EscapesEverythingButTheUnreservedSet) {
    // A form writes a space as "+", where percent_encode writes "%20". A real "+" therefore has to
    // become "%2B", or it would decode as a space.
    EXPECT_EQ("a=1&b=x+y", http::form_encode({{"a", "1"}, {"b", "x y"}}));
    EXPECT_EQ("k=%26%3D%2B%25%0A%C3%A9", http::form_encode({{"k", "&=+%\n\xC3\xA9"}}));
    EXPECT_EQ("", http::form_encode({}));
    // A literal "%20" is data, not a space.
    EXPECT_EQ("p=%2520+%2A", http::form_encode({{"p", "%20 *"}}));
}

TEST(PercentEncode, KeepsOnlyTheUnreservedAsciiBytes) {
    // Backs views that do not end where the string does: substr(1, 1) is "b" with "c" right after
    // it, so code that read on to the terminating null would give "bc". The "a\0b" row checks the
    // opposite, that a null inside the view does not end it.
    const std::string longer = "abc";
    const struct {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"Ladies + Gentlemen", "Ladies%20%2B%20Gentlemen"},
        {"Dogs, Cats & Mice", "Dogs%2C%20Cats%20%26%20Mice"},
        {"-._~AZaz09", "-._~AZaz09"},
        {"\xE2\x98\x83", "%E2%98%83"},
        // Bytes a single-byte code page calls letters are still escaped.
        {"\xE9\xC0\xFF", "%E9%C0%FF"},
        {std::string_view("a\0b", 3), "a%00b"},
        {std::string_view(longer).substr(3), ""},
        {std::string_view(longer).substr(1, 1), "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, http::percent_encode(c.in)) << c.in;
}

namespace {

// Runs body on its own thread and waits for it with a deadline far beyond any
// limit under test; false if it had not ended by then (the thread is left behind).
bool ends_within(std::chrono::seconds deadline, std::function<void()> body) {
    // Shared with the thread by value: if the deadline passes, the thread is still running after
    // this function has returned and needs a flag that is still alive.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([body = std::move(body), done] {
        // An exception leaving a thread's function ends the whole program, so callers make their
        // requests through failure_of, which turns an http::Error into a number.
        body();
        *done = true;
    });
    const auto until = std::chrono::steady_clock::now() + deadline;
    // std::thread has no join with a time limit, so the flag is polled instead.
    while (!*done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!*done) {
        // Destroying a thread that is neither joined nor detached calls std::terminate.
        t.detach();
        return false;
    }
    // The flag is set after body has returned, so this waits only for the thread to wind up.
    t.join();
    return true;
}

// The cause of the failure of a GET; 0 if there was none.
int failure_of(const std::string& url, const http::Options& o) {
    try {
        http::get(url, o);
        return 0;
    } catch (const http::Error& e) {
        return e.cause();
    }
}

std::string gzip(const std::string& data) {
    z_stream z{};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of its own format,
    // to match the Content-Encoding the test sends.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can take, so one deflate call with Z_FINISH
    // is enough and no loop is needed.
    std::string out(deflateBound(&z, data.size()), '\0');
    // next_in is a pointer to non-const unless zlib is built otherwise; deflate only reads through
    // it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer from the upper bound down to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// The stall limit never trips on a trickle and an endless body never stalls:
// only a total limit and a body cap end them.
TEST(HttpLimits, ATrickleEndsAtTheTotalLimitOrDeadlineAndAnEndlessBodyAtTheCap) {
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    fakes::BodyFake endless(fakes::BodyFake::Mode::Endless);
    struct Case {
        const char* what;
        std::string url;
        // A function rather than ready-made options: the deadlines count from the moment it runs.
        // Worked out while the table is built, the 1500 ms could be used up by the case before.
        std::function<void(http::Options&)> limit;
        int cause;
    };
    const Case cases[] = {
        {"trickle, total limit", trickle.base_url() + "/", [](http::Options& o) { o.total_timeout = 1; },
         CURLE_OPERATION_TIMEDOUT},
        {"trickle, deadline",
         trickle.base_url() + "/",
         [](http::Options& o) { o.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500); },
         CURLE_OPERATION_TIMEDOUT},
        {"trickle, deadline already past",
         trickle.base_url() + "/",
         [](http::Options& o) { o.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1); },
         CURLE_OPERATION_TIMEDOUT},
        {"endless body, cap", endless.base_url() + "/", [](http::Options& o) { o.max_body = 64 << 10; },
         CURLE_WRITE_ERROR},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so that the limit of one does not carry over to the next.
        auto o = trusting(3, 3);
        c.limit(o);
        // Neither 0, which failure_of returns for success, nor a libcurl code, so a cause that was
        // not set cannot pass for a result.
        int cause = -1;
        ASSERT_TRUE(ends_within(std::chrono::seconds(60), [&] { cause = failure_of(c.url, o); })) << c.what;
        EXPECT_EQ(c.cause, cause) << c.what;
    }
    // The bound is 64 MiB, 1024 times the cap of 64 KiB. It leaves ample room for socket buffers
    // but not for a client that keeps reading.
    EXPECT_LT(endless.sent(), 64 << 20);  // read no further than the cap and the buffers around it
}

TEST(HttpLimits, TheCapCountsTheBodyAsDecoded) {
    const std::string packed = gzip(std::string(1 << 20, '0'));
    // Keeps the test meaningful: 1 MiB of zeros packs to under 8 KiB, well below the cap of 64
    // KiB, so a cap counted on the packed bytes would let the reply through.
    ASSERT_LT(packed.size(), 8u << 10);
    fakes::HttpFake fake(&fakes::test_ca());
    fake.server().Get("/packed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(packed, "application/octet-stream");
    });
    fake.start();
    auto o = trusting();
    o.max_body = 64 << 10;
    EXPECT_EQ(CURLE_WRITE_ERROR, failure_of(fake.base_url() + "/packed", o));
    // At 2 MiB the cap is above the decoded 1 MiB, so the same reply now arrives whole.
    o.max_body = 2 << 20;
    EXPECT_EQ(std::string(1 << 20, '0'), http::get(fake.base_url() + "/packed", o).body);
}

TEST(HttpLimits, ACancelEndsTheRequestInProgress) {
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    std::atomic<bool> cancel{false};
    auto o = trusting(3, 3);
    // The options hold only a pointer, so the flag has to outlive the requests that use it. It is
    // atomic because another thread sets it.
    o.cancel = &cancel;
    int cause = -1;
    // Nothing else would end it: no total limit, and the trickle never stalls.
    ASSERT_TRUE(ends_within(std::chrono::seconds(30), [&] {
        std::thread canceller([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Waits until the server has sent something, so the cancel meets a request under way
            // and not one yet to start. The limit of 20 seconds lets this thread end within the 30
            // of ends_within even if nothing is sent.
            while (trickle.sent() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            cancel = true;
        });
        cause = failure_of(trickle.base_url() + "/", o);
        // The canceller uses this test's locals by reference and must be joined before it is
        // destroyed.
        canceller.join();
    }));
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, cause);
    EXPECT_TRUE(http::cancelled(o));
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, failure_of(trickle.base_url() + "/", o));  // none starts once cancelled
}

TEST(HttpGet, PublicOnlyReachesNoAddressOfThisMachineInAnyForm) {
    EchoFake echo(nullptr);
    const std::string port = std::to_string(echo.port());
    auto guarded = trusting();
    guarded.public_only = true;
    // The same loopback address as plain IPv4, as a name, as an IPv6 address that maps IPv4, and
    // in the short form of 127.0.0.1. Comparing the text of the URL with one spelling would miss
    // the others.
    for (const std::string host : {"127.0.0.1", "localhost", "[::ffff:127.0.0.1]", "127.1"}) {
        const std::string url = "http://" + host + ":" + port + "/ip";
        try {
            http::get(url, guarded);
            ADD_FAILURE() << url << " was reached";
        } catch (const http::Error& e) {
            EXPECT_EQ(CURLE_COULDNT_CONNECT, e.cause()) << url;
        }
    }
    EXPECT_EQ(0u, echo.request_count());
    // The counter-check: the same server answers without the guard, so the refusals above are not
    // due to a server that was down.
    EXPECT_EQ("203.0.113.9", http::get("http://127.0.0.1:" + port + "/ip", trusting()).body);
}

namespace {

// Sets environment variables for a scope (nullptr: unset), restoring them after.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            // Copied before set runs, since changing the environment may invalidate the pointer
            // from getenv. An empty optional stands for a variable that was not set, which is
            // different from one set to "".
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    static void set(const char* name, const char* value) {
#ifdef _WIN32
        // On Windows an empty value removes the variable, which is how nullptr comes to mean unset
        // here.
        _putenv_s(name, value ? value : "");
#else
        // The 1 makes setenv replace a value that is already there.
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
#endif
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(HttpGet, PublicOnlyRequestsNeverGoThroughAProxy) {
    // A proxy on this machine, as the usual variables name one.
    fakes::TcpAcceptor proxy;
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv env({{"http_proxy", proxy_url.c_str()},
                   {"ALL_PROXY", proxy_url.c_str()},
                   {"no_proxy", nullptr},
                   {"NO_PROXY", nullptr}});
    const int target = fakes::refused_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(target) + "/";
    // Unguarded, the request goes to the proxy: the variables are in force.
    EXPECT_THROW(http::get(url, trusting()), http::Error);
    EXPECT_EQ(1, proxy.accepted());
    // Guarded, it goes direct, and the guard judges the target itself.
    auto guarded = trusting();
    guarded.public_only = true;
    try {
        http::get(url, guarded);
        ADD_FAILURE() << url << " was reached";
    } catch (const http::Error& e) {
        EXPECT_EQ(CURLE_COULDNT_CONNECT, e.cause());
        const std::string what = e.what();
        // The cause alone proves little, as nothing listens on the target port and a plain refusal
        // gives the same code. The port in the message shows which address the client tried.
        EXPECT_NE(std::string::npos, what.find("port " + std::to_string(target))) << what;
        EXPECT_EQ(std::string::npos, what.find("port " + std::to_string(proxy.port()))) << what;
    }
    // Still the one connection from the unguarded request, so the guarded one did not touch the
    // proxy.
    EXPECT_EQ(1, proxy.accepted());
}
