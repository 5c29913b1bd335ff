#include "trusting.h"

#include <speedfake.h>
#include <http.h>
#include <sockets.h>
#include <speedtest.h>
#include <speedreport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>
#include <thread>

using speedtest::Server;

namespace {

const char* const sample_config = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
<client ip="37.19.195.144" lat="48.1936" lon="16.3726" isp="Datacamp Limited" isprating="3.7" rating="0" ispdlavg="0" ispulavg="0" loggedin="0" country="AT" />
<server-config threadcount="4" ignoreids="" notonmap="" forcepingid="" preferredserverid=""/>
<download testlength="10" initialtest="250K" mintestsize="250K" threadsperurl="4"/>
<upload testlength="10" ratio="5" initialtest="0" mintestsize="32K" threads="2" maxchunksize="512K" maxchunkcount="50" threadsperurl="4"/>
</settings>)";

std::string with(std::string xml, const std::string& from, const std::string& to) {
    xml.replace(xml.find(from), from.size(), to);
    return xml;
}

// Servers at growing distance east of the fake's client (48.1936, 16.3726).
fakes::SpeedtestFake::TestServer at(const std::string& id, double lon, int latency_ms = 0) {
    fakes::SpeedtestFake::TestServer s;
    s.id = id;
    s.lat = "48.1936";
    s.lon = std::to_string(lon);
    s.name = "Server " + id;
    s.latency_ms = latency_ms;
    return s;
}

}  // namespace

TEST(SpeedtestConfig, TheSampleConfigurationReadsAsTheProtocolSays) {
    const auto c = speedtest::parse_config(sample_config);
    EXPECT_EQ("37.19.195.144", c.client.at("ip"));
    EXPECT_EQ("48.1936", c.client.at("lat"));  // kept as text
    EXPECT_DOUBLE_EQ(48.1936, c.lat);
    EXPECT_EQ(4, c.threads_per_url);
    EXPECT_EQ(10, c.download_seconds);
    EXPECT_EQ(10, c.upload_seconds);
    EXPECT_EQ((std::vector<long>{524288, 1048576, 7340032}), c.upload_sizes);
    EXPECT_EQ(17, c.uploads_per_size);
    EXPECT_TRUE(c.ignore_ids.empty());
    EXPECT_EQ((std::set<std::string>{"1", "2"}),
              speedtest::parse_config(with(sample_config, R"(ignoreids="")", R"(ignoreids="1,,2")")).ignore_ids);
}

TEST(SpeedtestConfig, HostileOrBrokenConfigurations) {
    const auto huge = speedtest::parse_config(
        with(with(with(sample_config, R"(testlength="10" initialtest="250K")", R"(testlength="1e300" initialtest="250K")"),
                  R"(ratio="5")", R"(ratio="99")"),
             R"(maxchunkcount="50")", R"(maxchunkcount="123456789012")"));
    EXPECT_EQ(60, huge.download_seconds);
    EXPECT_EQ((std::vector<long>{7340032}), huge.upload_sizes);
    EXPECT_EQ(1000, huge.uploads_per_size);

    const std::string broken[] = {
        "", "<html>Forbidden</html>", "<settings><client ip=\"1.2.3.4\"/></settings>",
        with(sample_config, R"(lat="48.1936")", R"(lat="somewhere")"),
        with(sample_config, R"(lon="16.3726")", R"(lon="nan")"),
        with(sample_config, "</settings>", ""),
    };
    for (const auto& xml : broken) EXPECT_THROW(speedtest::parse_config(xml), speedtest::Error) << xml;
}

TEST(SpeedtestServers, DistancesAndTheNearestFive) {
    const struct {
        double a, b, c, d, km;
    } cases[] = {
        {0, 0, 1, 1, 157.24938127194397},
        {0, 0, 0, 180, 20015.086796020572},
        {51.5074, -0.1278, 48.8566, 2.3522, 343.55606034104164},
        {12.5, 7.25, 12.5, 7.25, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.km, speedtest::distance_km(c.a, c.b, c.c, c.d), 1e-9);

    auto config = speedtest::parse_config(sample_config);
    config.ignore_ids = {"ignored"};
    std::vector<Server> list;
    auto add = [&](const char* id, const char* lat, const char* lon) {
        Server s;
        s.id = id;
        s.lat = lat;
        s.lon = lon;
        s.url = std::string("http://h/") + id + "/upload.php";
        list.push_back(s);
    };
    add("far", "0", "0");
    add("tie-a", "48.1936", "17");
    add("ignored", "48.1936", "16.3726");
    add("broken", "north", "16");
    add("tie-b", "48.1936", "17");
    add("here", "48.1936", "16.3726");
    add("near", "48.2", "16.4");
    add("mid", "48", "18");
    add("farther", "40", "10");
    std::vector<std::string> ids;
    for (const auto& s : speedtest::nearest(list, config)) ids.push_back(s.id);
    EXPECT_EQ((std::vector<std::string>{"here", "near", "tie-a", "tie-b", "mid"}), ids);
    EXPECT_EQ("http://h/x", [] { Server s; s.url = "http://h/x/upload.php?a=b"; return s.base(); }());
}

TEST(SpeedtestServers, DirectoriesInBothFormats) {
    const auto json = speedtest::parse_json_servers(
        R"([{"url":"http://a:8080/speedtest/upload.php","lat":"51.2256","lon":6.7828,"name":"Düsseldorf","id":"30906","cc":"DE"},
            "junk", {"lat":{"x":1}}])");
    ASSERT_EQ(2u, json.size());
    EXPECT_EQ("Düsseldorf", json[0].name);
    EXPECT_EQ("6.7828", json[0].lon);
    EXPECT_THROW(speedtest::parse_json_servers(R"({"not":"a list"})"), speedtest::Error);
    const auto xml = speedtest::parse_xml_servers(
        R"(<settings><servers><server url="http://n:8080/speedtest/upload.php" lat="40.5549" lon="-74.4643" name="Piscataway, NJ" country="United States" cc="US" sponsor="ReliableSite Hosting" id="32339" host="n:8080"/></servers></settings>)");
    ASSERT_EQ(1u, xml.size());
    EXPECT_EQ("ReliableSite Hosting", xml[0].sponsor);
    EXPECT_THROW(speedtest::parse_xml_servers("<settings"), speedtest::Error);
}

TEST(SpeedtestUpload, BodiesAreExactlyTheirSize) {
    for (size_t size : {32768u, 65536u, 131072u, 262144u, 524288u, 1048576u, 7340032u}) {
        const std::string body = speedtest::upload_body(size);
        EXPECT_EQ(size, body.size());
        EXPECT_EQ(0u, body.find("content1=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
    }
}

TEST(SpeedtestClient, ChoosesAmongTheNearestByMeasuredRoundTrip) {
    fakes::SpeedtestFake fake({at("far-but-fast", 100, 0), at("near-slow", 16.40, 200), at("near-fast", 16.45, 20),
                               at("n3", 16.5, 120), at("n4", 16.55, 150), at("n5", 16.6, 180)});
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
    const Server best = client.best_server();
    EXPECT_EQ("near-fast", best.id);
    EXPECT_EQ(0, fake.latency_requests("far-but-fast"));  // not among the nearest five
    EXPECT_EQ(3, fake.latency_requests("near-slow"));
    // A full round trip: the server's own 20 ms delay is inside it, and it is nowhere near 200.
    EXPECT_GE(client.results().ping, 20.0);
    EXPECT_LT(client.results().ping, 120.0);
    EXPECT_EQ("203.0.113.7", client.results().client.at("ip"));
    ASSERT_TRUE(client.results().server);
    EXPECT_EQ("Server near-fast", client.results().server->name);
    const std::string agent = fake.directory.requests().at(0).user_agent;
    EXPECT_EQ(0u, agent.find("Mozilla/5.0 (")) << agent;
    EXPECT_NE(std::string::npos, agent.find("Tessivo/1.2"));
}

TEST(SpeedtestClient, FallsBackFromTheDirectoryToTheXmlLists) {
    using Source = fakes::SpeedtestFake::Source;
    struct Case {
        Source json, stat, dyn;
        bool works;
        const char* last_path;
    };
    const Case cases[] = {
        {Source::TooMany, Source::Ok, Source::Ok, true, "/speedtest-servers-static.php"},
        {Source::Empty, Source::Garbage, Source::Ok, true, "/speedtest-servers.php"},
        {Source::Garbage, Source::TooMany, Source::Empty, false, "/speedtest-servers.php"},
        {Source::Ok, Source::Ok, Source::Ok, true, "/api/js/servers"},
    };
    for (const auto& c : cases) {
        fakes::SpeedtestFake fake({at("only", 16.4)});
        fake.json = c.json;
        fake.static_xml = c.stat;
        fake.dynamic_xml = c.dyn;
        speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
        if (c.works) EXPECT_EQ("only", client.best_server().id);
        else EXPECT_THROW(client.best_server(), speedtest::Error);
        EXPECT_EQ(c.last_path, fake.directory.requests().back().path);
    }
}

TEST(SpeedtestClient, ServersThatCannotBeUsed) {
    auto wrong_body = at("wrong", 16.4);
    wrong_body.latency_body = "<html>hello</html>";
    auto refused = at("refused", 16.5);
    refused.refused = true;
    fakes::SpeedtestFake fake({wrong_body, refused});
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
    EXPECT_THROW(client.best_server(), speedtest::Error);

    fakes::SpeedtestFake garbage({at("x", 16.4)});
    garbage.config_xml = "<html>Forbidden</html>";
    EXPECT_THROW(speedtest::Client(speedtest::endpoints_for(garbage.base_url()), trusting()), speedtest::Error);
    EXPECT_THROW(speedtest::Client(speedtest::endpoints_for("https://127.0.0.1:" + std::to_string(fakes::refused_port())),
                                   trusting()),
                 speedtest::Error);
}

namespace {

// What the fake's upload endpoint has read, once it has read at least `at_least`
// (it reads what the client sent a little after the client has counted it).
long long uploaded_once(const fakes::SpeedtestFake& fake, long long at_least) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake.uploaded() < at_least && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fake.uploaded();
}

// Both windows against the fake's nearest server, four streams each.
speedtest::Results measured_both_ways(const fakes::SpeedtestFake& fake) {
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
    client.best_server();
    client.download(4);
    client.upload(4);
    return client.results();
}

}  // namespace

TEST(SpeedtestClient, MeasuresDownloadAndUploadWithinTheWindow) {
    fakes::SpeedtestFake fake({at("s", 16.4)});
    const auto r = measured_both_ways(fake);
    EXPECT_GT(r.bytes_received, fakes::SpeedtestFake::image_bytes(350));
    EXPECT_GT(r.download, 0);
    EXPECT_GT(r.bytes_sent, 0);
    EXPECT_GT(r.upload, 0);
#ifndef _WIN32
    // Counted once acknowledged: what the server took, never what still sat in
    // the client's buffers when the window ended (and was dropped there).
    // Windows tells only the bytes in flight, not those still unsent (and Wine
    // tells neither), so there the count may hold those too.
    EXPECT_LE(r.bytes_sent, uploaded_once(fake, r.bytes_sent));
#endif
    // Bits per second from bytes per window: within an order of the raw average.
    EXPECT_LT(r.download, r.bytes_received * 8 / 0.5);
}

// A machine busy with other work, as users' often are: each window still
// measures a rate above zero, and what the client counted as sent the server
// did take (it never counts more than that).
TEST(SpeedtestClient, ABusyMachineStillMeasuresBothDirections) {
    const fakes::BusyCores load(2);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        fakes::SpeedtestFake fake({at("s", 16.4)});
        const auto r = measured_both_ways(fake);
        EXPECT_GT(r.download, 0);
        EXPECT_GT(r.upload, 0);
        EXPECT_GT(r.bytes_received, 0);
        EXPECT_LE(r.bytes_received, fake.served());
#ifndef _WIN32
        EXPECT_LE(r.bytes_sent, uploaded_once(fake, r.bytes_sent));
#endif
    }
}

// Every connection a client opens is read at once, as on a real test server:
// connections kept alive and idle do not hold back a new one.
TEST(SpeedtestFake, ServesEveryConnectionAClientOpens) {
    fakes::SpeedtestFake fake({at("s", 16.4)});
    std::vector<sock::socket_t> idle;
    for (int i = 0; i < 40; ++i) {
        const sock::socket_t fd = sock::open(AF_INET, SOCK_STREAM);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(fake.servers.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        idle.push_back(fd);
    }
    auto o = trusting();
    o.total_timeout = 3;
    EXPECT_NO_THROW(http::get("http://127.0.0.1:" + std::to_string(fake.servers.port()) + "/s/latency.txt", o));
    for (auto fd : idle) sock::close(fd);
}

// A captive portal answers every address with its own page: no figure is
// made of it, in either direction.
TEST(SpeedtestClient, PagesThatAreNotMeasurementDataMeasureNothing) {
    auto s = at("portal", 16.4);
    s.images = fakes::SpeedtestFake::Images::PortalPage;
    s.uploads = fakes::SpeedtestFake::Uploads::PortalPage;
    // Windows of four seconds and the smallest bodies first, as for the error
    // replies below: under a busy Wine a one-second window closed before the
    // first page came back, and what the server had taken in was counted.
    fakes::SpeedtestFake fake({s}, 4);
    fake.config_xml = with(fake.config_xml, R"(ratio="5")", R"(ratio="1")");
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
    client.best_server();
    EXPECT_THROW(client.download(4), speedtest::Error);
    EXPECT_THROW(client.upload(4), speedtest::Error);
    EXPECT_GT(fake.uploaded(), 0);  // the bodies went, and a page came back
    EXPECT_EQ(0, client.results().download);
    EXPECT_EQ(0, client.results().upload);
}

TEST(SpeedtestClient, AStallingServerEndsItsTransfersNotTheTest) {
    for (auto mode : {fakes::SpeedtestFake::Images::StallMidBody, fakes::SpeedtestFake::Images::CloseMidBody}) {
        auto s = at("stalls", 16.4);
        s.images = mode;
        fakes::SpeedtestFake fake({s});
        speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
        client.best_server();
        // Returns at the end of its window; a window whose transfers all
        // stalled after the ramp-up measured nothing, and says so.
        try {
            client.download(4);
        } catch (const speedtest::Error&) {
            EXPECT_EQ(0, client.results().download);
        }
        EXPECT_GT(client.results().bytes_received, 0);
        // Stalled transfers hold their slots: little more than the images small enough to finish.
        if (mode == fakes::SpeedtestFake::Images::StallMidBody) {
            EXPECT_LT(client.results().bytes_received, fakes::SpeedtestFake::image_bytes(4000) * 4);
        }
    }
}

TEST(SpeedtestClient, ErrorRepliesAreNoMeasurement) {
    auto s = at("failing", 16.4);
    s.images = fakes::SpeedtestFake::Images::ErrorPage;
    s.upload_status = 500;
    // Windows of four seconds, and the smallest bodies first: the refusals come
    // back well within the window even on a slow, busy loopback (under Wine), and
    // enough of them end it early. A window that closes before any answer counts
    // what the server acknowledged, as it must.
    fakes::SpeedtestFake fake({s}, 4);
    fake.config_xml = with(fake.config_xml, R"(ratio="5")", R"(ratio="1")");
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), trusting());
    client.best_server();
    EXPECT_THROW(client.download(4), speedtest::Error);
    EXPECT_THROW(client.upload(4), speedtest::Error);
    EXPECT_GT(fake.uploaded(), 0);  // the server did take the bodies in, and answered 500
    EXPECT_EQ(0, client.results().bytes_received);
    EXPECT_EQ(0, client.results().bytes_sent);
    EXPECT_EQ(0, client.results().download);
    EXPECT_EQ(0, client.results().upload);
}

TEST(SpeedtestClient, ACancelEndsTheTestAtOnce) {
    fakes::SpeedtestFake fake({at("s", 16.4)}, 60);  // windows of a minute
    std::atomic<bool> cancel{false};
    auto o = trusting();
    o.cancel = &cancel;
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), o);
    client.best_server();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&client, done] {
        EXPECT_THROW(client.download(4), speedtest::Error);
        *done = true;
    });
    cancel = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Well within the minute the window would otherwise last.
    while (!*done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = *done;
    if (ended) t.join();
    else t.detach();
    ASSERT_TRUE(ended);
}

TEST(SpeedReport, TheLinesOfAKnownRecord) {
    speedtest::Results r;
    r.download = 1048576;
    r.upload = 524288;
    r.ping = 23.456;
    r.bytes_received = 123456;
    r.bytes_sent = 654321;
    r.client = {{"ip", "203.0.113.7"}, {"lat", "48.1936"}, {"lon", "16.3726"}};
    Server s;
    s.name = "Wien";
    s.url = "http://speed.example:8080/speedtest/upload.php";
    s.country = "Austria";
    s.cc = "AT";
    s.sponsor = "Fake ISP";
    s.lat = "48.2082";
    s.lon = "16.3738";
    r.server = s;
    EXPECT_EQ((std::vector<std::string>{
                  "Ping: 23.46 MS", "Download in bits: 1048576.0", "Download in kilobits: 1024.0",
                  "Download in megabits: 1.0", "Download in gigabits: 0.0", "Upload in bits: 524288.0",
                  "Upload in kilobits: 512.0", "Upload in megabits: 0.5", "Upload in gigabits: 0.0",
                  "bits received: 123456", "bits sent: 654321", "Your IP: 203.0.113.7", "Your Latitude: 48.1936",
                  "Your longitude: 16.3726", "Server Name: Wien",
                  "Server URL: http://speed.example:8080/speedtest/upload.php", "Server Country: Austria",
                  "Server Country Code: AT", "Server Sponsor: Fake ISP", "Server Latitude: 48.2082",
                  "Server longitude: 16.3738"}),
              tools::speed::lines(r));
    EXPECT_EQ((std::vector<std::string>{"Ping: 23.46 MS", "Upload: 0.5 megabits per second",
                                        "Download: 1.0 megabits per second"}),
              tools::speed::summary(r));
    EXPECT_EQ("I just ran a speed test with the Tessivo tool by Corvalen and got a ping of 23.46 MS, a download "
              "speed of 1.0 Mbps and an upload speed of 0.5 Mbps. #Corvalen",
              tools::speed::share_text(r));

    r.server.reset();
    r.client.clear();
    const auto missing = tools::speed::lines(r);
    ASSERT_EQ(21u, missing.size());
    EXPECT_EQ("Your IP: not known", missing[11]);
    EXPECT_EQ("Server Name: not known", missing[14]);
}


TEST(SpeedtestClient, UploadsCountWhatTheServerTookFromTheWorkingStreams) {
    using Uploads = fakes::SpeedtestFake::Uploads;
    const struct {
        Uploads mode;
        long long unread;  // what reached the server's kernel but the fake never reads
        bool reconnects;
        int server_buffer = 0;  // the server's receive buffers, when held small
    } cases[] = {
        {Uploads::Normal, 0, false},
        {Uploads::CloseEach, 0, true},
        // One stream stalls after 64 KiB: the others carry the measurement. Its
        // connection's buffers at the server may hold up to the rest of its body.
        {Uploads::StallFirst, 7340032 - 65536, false},
        // The same with the server's buffers small: what the stalled stream wrote
        // beyond them waits unacknowledged in the client's own buffers, uncounted.
        {Uploads::StallFirst, 262144, false, 16384},
    };
    for (const auto& c : cases) {
        auto s = at("up", 16.4);
        s.uploads = c.mode;
        fakes::SpeedtestFake fake({s}, 1, &fakes::test_ca(), [&](httplib::Server& server) {
            if (!c.server_buffer) return;
            // Accepted connections take the listening socket's buffer size.
            server.set_socket_options([size = c.server_buffer](auto fd) {
                httplib::default_socket_options(fd);
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
            });
        });
        // Every body 7 MiB: far more than a stalled connection's buffers take.
        fake.config_xml = with(fake.config_xml, R"(ratio="5")", R"(ratio="7")");
        auto o = trusting();
        o.stall_timeout = 5;
        speedtest::Client client(speedtest::endpoints_for(fake.base_url()), o);
        client.best_server();
        client.upload(4);  // returns at the end of its window, stalled stream or not
        const auto& r = client.results();
        const auto& t = client.upload_traffic();
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_GT(r.upload, 0);
        EXPECT_GT(r.bytes_sent, 0);
        // Counted only once acknowledged: never more than reached the server.
        EXPECT_LE(r.bytes_sent, uploaded_once(fake, r.bytes_sent - c.unread) + c.unread);
        // Requests ran side by side and new ones followed the finished ones.
        EXPECT_GE(t.most_open, 4);
        EXPECT_GT(t.requests, 4);
        if (c.reconnects) EXPECT_GE(t.connections, t.requests - t.most_open);
        else EXPECT_LT(t.connections, t.requests - t.most_open);
    }
}

TEST(SpeedtestClient, TransfersMayLastAsLongAsTheWindowNotTheServiceLimit) {
    // Every transfer but the smallest stalls after its first block: one that may
    // run to the end of the window holds its slot, one cut at the service's
    // one-second limit is replaced again and again.
    auto s = at("stalls", 16.4);
    s.images = fakes::SpeedtestFake::Images::StallMidBody;
    fakes::SpeedtestFake fake({s}, 4);  // windows of four seconds
    auto o = trusting(3, 30);
    o.total_timeout = 1;  // the service's limit, for its small requests
    speedtest::Client client(speedtest::endpoints_for(fake.base_url()), o);
    client.best_server();
    // Nothing moves after the ramp-up: no figure, but the transfers' count tells.
    EXPECT_THROW(client.download(4), speedtest::Error);
    // The 8 images small enough to finish end within the window; every stalled
    // transfer opened (one a stream, more while the first blocks showed a rate)
    // is still open at its end. Cut at one second, each would be replaced three
    // or four times over.
    const auto& t = client.download_traffic();
    EXPECT_LT(t.requests - t.most_open, 8 + 4) << t.requests << " transfers, at most " << t.most_open
                                                << " open at once: transfers were cut short";
    EXPECT_GT(client.results().bytes_received, 0);
}
