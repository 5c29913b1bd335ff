// Name lookups against a name server that never answers, and WHOIS referrals to
// fixed ports. Both need a machine of their own: tests/in_namespace.sh runs
// these in a user, network and mount namespace, where only loopback exists and
// /etc/resolv.conf names 127.0.0.1. Anywhere else they are skipped.
#include "trusting.h"

#include <client.h>
#include <fakes.h>
#include <http.h>
#include <sockets.h>
#include <pingreport.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A name the resolver can only ask the name server about.
const char* const hanging = "tessivo-never-answered.example";

bool in_namespace() { return std::getenv("TESSIVO_OWN_NAMESPACE") != nullptr; }

// Whether body returns before the deadline; one that does not is left to finish alone.
bool ends_within(std::chrono::seconds deadline, std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([done, body = std::move(body)] {
        body();
        done->set_value();
    }).detach();
    return future.wait_for(deadline) == std::future_status::ready;
}

// Sets the flag a little after the call has started its lookup.
std::thread cancel_soon(std::atomic<bool>& cancel) {
    return std::thread([&cancel] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
}

// The name server of resolv.conf: takes every question and answers none. The
// resolver there waits 30 s a try, so an unbounded lookup outlasts every
// deadline below.
class SilentNameServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_namespace()) GTEST_SKIP() << "needs a namespace of its own (tests/in_namespace.sh)";
        fd = sock::open(AF_INET, SOCK_DGRAM);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(53);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    }
    void TearDown() override {
        if (fd != sock::invalid) sock::close(fd);
    }
    sock::socket_t fd = sock::invalid;
};

}  // namespace

TEST_F(SilentNameServer, TheLookupEndsAtItsDeadlineOrCancel) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    sock::Addresses got;
    ASSERT_TRUE(ends_within(20s, [&] { got = sock::resolve(hanging, "80", hints, std::chrono::steady_clock::now() + 1s); }));
    EXPECT_EQ(sock::Addresses::timed_out, got.status);
    EXPECT_FALSE(got.list);

    std::atomic<bool> cancel{false};
    std::thread canceller = cancel_soon(cancel);
    ASSERT_TRUE(ends_within(20s, [&] {
        got = sock::resolve(hanging, "80", hints, std::chrono::steady_clock::now() + 600s, &cancel);
    }));
    canceller.join();
    EXPECT_EQ(sock::Addresses::cancelled, got.status);

    // A name the hosts file knows needs no name server.
    got = sock::resolve("localhost", "80", hints, std::chrono::steady_clock::now() + 5s);
    EXPECT_EQ(sock::Addresses::resolved, got.status);
    EXPECT_TRUE(got.list);
}

TEST_F(SilentNameServer, APingAttemptFailsWithinItsLimitOrAtACancel) {
    std::optional<double> result = 1.0;
    // The lookup counts against the attempt's own limit.
    ASSERT_TRUE(ends_within(20s, [&] { result = tools::ping::attempt(hanging, 80, 1); }));
    EXPECT_FALSE(result);

    std::atomic<bool> cancel{false};
    std::thread canceller = cancel_soon(cancel);
    result = 1.0;
    ASSERT_TRUE(ends_within(20s, [&] { result = tools::ping::attempt(hanging, 80, 600, &cancel); }));
    canceller.join();
    EXPECT_FALSE(result);
}

TEST_F(SilentNameServer, AnHttpRequestEndsAtItsConnectLimitOrACancel) {
    int cause = -1;
    auto o = trusting(1, 1);
    ASSERT_TRUE(ends_within(20s, [&] {
        try {
            http::get(std::string("http://") + hanging + "/", o);
        } catch (const http::Error& e) {
            cause = e.cause();
        }
    }));
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, cause);

    // Cancelled, the request does not wait for libcurl's resolver thread either.
    std::atomic<bool> cancel{false};
    o = trusting(600, 600);
    o.cancel = &cancel;
    std::thread canceller = cancel_soon(cancel);
    ASSERT_TRUE(ends_within(20s, [&] {
        try {
            http::get(std::string("http://") + hanging + "/", o);
        } catch (const http::Error& e) {
            cause = e.cause();
        }
    }));
    canceller.join();
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, cause);
}

TEST_F(SilentNameServer, APortFortyThreeLookupEndsWithinItsLimitsOrACancel) {
    whois::Options o;
    o.iana = {hanging, 43};
    o.connect_timeout = 1;
    o.total_timeout = 600;
    ASSERT_TRUE(ends_within(20s, [&] { EXPECT_THROW(whois::lookup_port43("example.zz", o), whois::Error); }));

    std::atomic<bool> cancel{false};
    o.connect_timeout = 600;
    o.cancel = &cancel;
    std::thread canceller = cancel_soon(cancel);
    ASSERT_TRUE(ends_within(20s, [&] { EXPECT_THROW(whois::lookup_port43("example.zz", o), whois::Error); }));
    canceller.join();
}

// Registry replies that refer on to servers on this machine's fixed ports.
TEST(WhoisReferralPorts, OnlyTheWhoisPortsAreFollowed) {
    if (!in_namespace()) GTEST_SKIP() << "needs a namespace of its own (tests/in_namespace.sh)";
    // What a mail server would be sent; and the two WHOIS ports.
    fakes::WhoisFake smtp([](const std::string&) { return std::string("220 mail.example ESMTP\r\n"); }, 25);
    fakes::WhoisFake rwhois([](const std::string&) { return std::string("Registrar: On 4321\r\n"); }, 4321);
    fakes::WhoisFake whois43([](const std::string&) { return std::string("Registrar: On 43\r\n"); }, 43);
    struct Case {
        int port;
        const char* registrar;
    };
    // The registry's record stands alone, or the referred server fills in the registrar.
    for (const Case c : {Case{25, ""}, Case{4321, "On 4321"}, Case{43, "On 43"}}) {
        fakes::WhoisFake registry([&](const std::string&) {
            return "Domain Name: PORTS.ZZ\r\nRegistrar WHOIS Server: 127.0.0.1:" + std::to_string(c.port) +
                   "\r\n";
        });
        whois::Options o;
        o.allow_private = true;
        o.connect_timeout = 2;
        o.total_timeout = 3;
        o.tld_servers = {{"zz", *whois::parse_server(registry.address())}};
        const auto r = whois::lookup_port43("ports.zz", o);
        EXPECT_EQ(1u, registry.queries().size()) << c.port;
        const auto* registrar = std::get_if<std::string>(&r.at("registrar"));
        EXPECT_EQ(c.registrar, registrar ? *registrar : "") << c.port;
    }
    EXPECT_TRUE(smtp.queries().empty());  // the query line never reached port 25
    EXPECT_EQ(1u, rwhois.queries().size());
    EXPECT_EQ(1u, whois43.queries().size());
}
