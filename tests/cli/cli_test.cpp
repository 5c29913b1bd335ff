// tessivo-cli against fakes on loopback: each command's lines, JSON and CSV,
// its exit statuses, Ctrl+C, and arguments that must never become a request.
#include "run.h"

#include <fakes.h>
#include <geo.h>
#include <i18n.h>
#include <messages.h>
#include <pseudotext.h>
#include <speedfake.h>
#include <utf8.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

using clitest::lines;
using clitest::run;

namespace {

// Used with regex_match, so the whole value must be a UTC stamp to the second:
// 2024-01-31T09:05:00Z passes, while a fraction of a second or an offset such as +01:00 fails.
const std::regex iso_time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");

// The interrupt tests poll this from the run's callback, so that the signal lands once a first
// image has been asked for, not while the program is still starting.
bool downloading(const fakes::SpeedtestFake& fake) { return fake.image_requests() > 0; }

// Binary mode keeps the fixtures' CR LF and the catalogues' bytes as they are. The empty braces
// are the end-of-stream iterator; a file that cannot be opened gives an empty string, not an
// error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder and "/whois/" are joined by the preprocessor's literal concatenation, so
// TESSIVO_FIXTURES must be a string literal.
std::string whois_fixture(const std::string& name) { return read_file(std::string(TESSIVO_FIXTURES "/whois/") + name); }

// Every service a fake on 127.0.0.1; WHOIS through the IANA fake's referral, as no RDAP service is listed.
class Cli : public ::testing::Test {
protected:
    // The route is registered before the server starts. It answers any name under /rdap/ that ends
    // in .json with an empty services list, which leaves the lookups to the WHOIS fakes.
    Cli() {
        bootstrap.server().Get(R"(/rdap/(.*)\.json)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"services":[]})", "application/json");
        });
        bootstrap.start();
    }
    // Built anew at each call from the addresses the fakes have by then, and returned by value: a
    // test may replace one entry, as the speed tests do with "speedtest", without touching the
    // others.
    std::map<std::string, std::string> services() const {
        return {{"ca_bundle", fakes::test_ca().ca_cert},
                {"geo", geo.base_url()},
                {"echo1", echo1.base_url() + "/"},
                {"echo2", echo2.base_url() + "/"},
                {"speedtest", speed.base_url()},
                {"maker_http", "http://maker.example"},
                {"rdap_bootstrap", bootstrap.base_url() + "/rdap/"},
                {"whois_server", iana.address()},
                {"whois_allow_private", "yes"},
                {"update_check", "no"},
                {"connect_timeout", "2"},
                {"stall_timeout", "2"}};
    }
    // Each run gets a home folder of its own, so nothing one run writes there reaches the next.
    // The home is a local, so it outlives the program: run has returned before it is destroyed.
    clitest::Run cli(const std::vector<std::string>& args, const clitest::Options& options = {}) {
        clitest::Home home(services());
        return run(args, home.path(), options);
    }

    fakes::GeoFake geo;
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::SpeedtestFake speed{{fakes::SpeedtestFake::vienna()}};
    fakes::HttpFake bootstrap{&fakes::test_ca()};
    // Must stay above registry, whose handler reads it. The handler looks at it for each query, so
    // a test that assigns a new text changes the answer of the runs after it.
    std::string reply = whois_fixture("whois.nic.uk/uk_status_registered.txt");
    // Gives the same reply whatever name is asked, which is why a lookup of google.zz can be
    // answered with a fixture recorded for another domain.
    fakes::WhoisFake registry{[this](const std::string&) { return reply; }};
    // Declared after registry because its answer names registry's address; members are built in
    // this order and destroyed in reverse, so the referral never outlives what it points to.
    fakes::WhoisFake iana{[this](const std::string&) { return "refer:        " + registry.address() + "\n"; }};
    // Stands for the host to ping. Its port makes up the target, and accepted() lets the usage
    // test show that no connection was made.
    fakes::TcpAcceptor pingable;
};

}  // namespace

TEST_F(Cli, GeoPrintsTheWindowsThirteenLinesOrOneObjectOfTheirValues) {
    const auto text = cli({"geo", "8.8.8.8"});
    ASSERT_EQ(0, text.status) << text.err;
    // The expected lines come from the library's own reader, given the same JSON as the fake
    // sends, so this compares the program with the library and not with a copy of the text.
    EXPECT_EQ(tools::geo::read(fakes::GeoFake::success_json("8.8.8.8")).lines, lines(text.out));
    // Pins the count by itself: the comparison above would also hold if reader and program lost
    // the same line.
    EXPECT_EQ(13u, lines(text.out).size());
    EXPECT_EQ("", text.err);

    const auto json = cli({"geo", "8.8.8.8", "--json"});
    ASSERT_EQ(0, json.status) << json.err;
    // Asserted before parsing: the object must stand on one line, so that a reader can take the
    // output line by line.
    ASSERT_EQ(1u, lines(json.out).size()) << json.out;
    const auto j = nlohmann::json::parse(json.out);
    const auto sent = nlohmann::json::parse(fakes::GeoFake::success_json("8.8.8.8"));
    EXPECT_EQ("geo", j["tool"]);
    EXPECT_EQ("8.8.8.8", j["input"]);
    EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(), iso_time)) << j["time"];
    EXPECT_EQ(16u, j.size());  // tool, input, time and the thirteen
    for (const char* key : {"org", "zip", "city", "region", "regionName", "country", "countryCode", "query", "isp",
                            "lat", "lon", "timezone", "as"})
        EXPECT_EQ(sent[key], j[key]) << key;
    // The loop shows that both sides agree, not what type they have; this line would catch a
    // latitude that became a string in both.
    EXPECT_TRUE(j["lat"].is_number());

    // No query: our own address, as the window's blank prompt.
    const auto own = cli({"geo"});
    ASSERT_EQ(0, own.status) << own.err;
    // Nothing follows the slash when no query is given. The last request is the one of the run
    // just made, as the runs are made one after another.
    EXPECT_EQ("/json/", geo.requests().back().target);
}

TEST_F(Cli, IpPingAndWhoisPrintTheWindowsLines) {
    const auto ip = cli({"ip"});
    ASSERT_EQ(0, ip.status) << ip.err;
    const auto ip_lines = lines(ip.out);
    ASSERT_EQ(4u, ip_lines.size()) << ip.out;
    // find returning 0 means the line begins with the label. The name after it depends on the
    // machine, so it is not compared, unlike the two public addresses below, which are those given
    // to echo1 and echo2.
    EXPECT_EQ(0u, ip_lines[0].find("Computer Name: "));
    EXPECT_EQ("Public IP V4 Address: 203.0.113.7", ip_lines[2]);
    EXPECT_EQ("Public IP V6 Address: 2001:db8::7", ip_lines[3]);
    const auto ip_json = nlohmann::json::parse(cli({"ip", "--json"}).out);
    EXPECT_EQ("203.0.113.7", ip_json["public_ipv4"]);
    EXPECT_EQ("2001:db8::7", ip_json["public_ipv6"]);

    const std::string target = "127.0.0.1:" + std::to_string(pingable.port());
    const auto ping = cli({"ping", target});
    ASSERT_EQ(0, ping.status) << ping.err;
    const auto ping_lines = lines(ping.out);
    // Indexes 0 to 3 are the attempts, 4 is the summary's heading, and the last line, 7, is the
    // average.
    ASSERT_EQ(8u, ping_lines.size()) << ping.out;
    // n counts from 0 and the printed attempts from 1, so n = 0 expects a line like "Attempt 1:
    // 0.42 MS".
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(std::regex_match(ping_lines[n], std::regex("Attempt " + std::to_string(n + 1) + R"(: [\d.]+ MS)")))
            << ping_lines[n];
    EXPECT_EQ("Ping summary of " + target + ":", ping_lines[4]);
    EXPECT_EQ(0u, ping_lines[7].find("Average: "));
    const auto ping_json = nlohmann::json::parse(cli({"ping", target, "--json"}).out);
    EXPECT_EQ(pingable.port(), ping_json["port"]);
    ASSERT_EQ(4u, ping_json["attempts_ms"].size());
    EXPECT_TRUE(ping_json["attempts_ms"][0].is_number());
    // Less or equal, not less: four attempts that took the same time have a minimum equal to their
    // average.
    EXPECT_LE(ping_json["minimum_ms"].get<double>(), ping_json["average_ms"].get<double>());

    const auto whois = cli({"whois", "google.zz"});
    ASSERT_EQ(0, whois.status) << whois.err;
    const auto whois_lines = lines(whois.out);
    ASSERT_EQ(14u, whois_lines.size()) << whois.out;
    EXPECT_EQ("Registrar: Markmonitor Inc. t/a Markmonitor [Tag = MARKMONITOR]", whois_lines[1]);
    // The same moment is written in two ways: with a space between date and time in the text, with
    // a T in the JSON below.
    EXPECT_EQ("Creation date: 1999-02-14 00:00:00", whois_lines[4]);
    const auto whois_json = nlohmann::json::parse(cli({"whois", "google.zz", "--json"}).out);
    EXPECT_EQ("1999-02-14T00:00:00", whois_json["creation_date"]);
    EXPECT_EQ(4u, whois_json["name_servers"].size());
    EXPECT_EQ("ns1.google.com", whois_json["name_servers"][0]);
}

TEST_F(Cli, SpeedTestPrintsTheReportAndSummaryOrACsvRow) {
    const auto text = cli({"speedtest"});
    ASSERT_EQ(0, text.status) << text.err;
    const auto report = lines(text.out);
    ASSERT_EQ(24u, report.size()) << text.out;  // 21 report lines, then the summary's three
    EXPECT_EQ("Server Name: Wien", report[14]);
    EXPECT_EQ(report[0], report[21]);  // the ping, in both
    EXPECT_TRUE(std::regex_match(report[22], std::regex(R"(Upload: [\d.]+ megabits per second)"))) << report[22];

    const auto csv = cli({"speedtest", "--csv"});
    ASSERT_EQ(0, csv.status) << csv.err;
    const auto rows = lines(csv.out);
    // The header and one row. The row's pattern below wants the time, three decimal figures, two
    // whole byte counts and the names of the Vienna fake, in the header's order.
    ASSERT_EQ(2u, rows.size()) << csv.out;
    EXPECT_EQ("time,ping_ms,download_megabits_per_second,upload_megabits_per_second,bytes_received,bytes_sent,"
              "server_name,server_sponsor,server_country",
              rows[0]);
    EXPECT_TRUE(std::regex_match(rows[1], std::regex(R"(\d{4}-[\d-]+T[\d:]+Z,[\d.]+,[\d.]+,[\d.]+,\d+,\d+,Wien,Fake Sponsor,Austria)")))
        << rows[1];
    // Without its header the output is the row alone, so that repeated runs can be appended to one
    // file.
    const auto appended = cli({"speedtest", "--csv", "--no-header", "--quiet"});
    ASSERT_EQ(1u, lines(appended.out).size()) << appended.out;

    // Here --json stands before the command and in the other tests after it; both places must
    // work.
    const auto json = nlohmann::json::parse(cli({"--json", "speedtest"}).out);
    EXPECT_EQ("speedtest", json["tool"]);
    EXPECT_GT(json["download_bits_per_second"].get<double>(), 0);
    EXPECT_GT(json["bytes_sent"].get<long long>(), 0);
    EXPECT_EQ("Wien", json["server"]["name"]);
    EXPECT_EQ("203.0.113.7", json["client"]["ip"]);
}

// Against the loopback fakes the rates are not known exactly, but they are
// above zero, on a busy machine too, and the bytes agree with what the fake
// counted: never more received than it sent, nor more sent than it took.
TEST_F(Cli, SpeedTestFiguresAreAboveZeroAndAgreeWithTheServerOnABusyMachine) {
    // Lives to the end of the test, so the load lasts through the three passes.
    const fakes::BusyCores load(2);
    for (int pass = 0; pass < 3; ++pass) {
        // A new fake for each pass: served() and uploaded() then count this run's bytes alone and
        // can be set against the figures it printed.
        fakes::SpeedtestFake fresh{{fakes::SpeedtestFake::vienna()}};
        auto s = services();
        s["speedtest"] = fresh.base_url();
        clitest::Home home(s);
        const auto r = run({"speedtest", "--json", "--quiet"}, home.path());
        ASSERT_EQ(0, r.status) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_GT(j["download_bits_per_second"].get<double>(), 0) << pass;
        EXPECT_GT(j["upload_bits_per_second"].get<double>(), 0) << pass;
        EXPECT_GT(j["bytes_received"].get<long long>(), 0) << pass;
        EXPECT_LE(j["bytes_received"].get<long long>(), fresh.served()) << pass;
        const long long sent = j["bytes_sent"].get<long long>();
        // The program may have ended before the fake has counted the last bytes it took, so the
        // count gets up to ten seconds to catch up. Running out of time is no failure here; the
        // comparison after the loop decides.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fresh.uploaded() < sent && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LE(sent, fresh.uploaded()) << pass;
    }
}

TEST_F(Cli, FailedChecksExitOneWithTheWindowsMessageAndPrintNothing) {
    // Each reply belongs to the query of the same name in the cases below: a well-formed refusal,
    // a gateway's error page, and a success that lacks most of its fields, which counts as a
    // failed query and not as a short report.
    geo.set_reply("nowhere.invalid", 200, fakes::GeoFake::fail_json, "application/json");
    geo.set_reply("broken", 502, "<html>Bad Gateway</html>", "text/html");
    geo.set_reply("partial", 200, R"({"status":"success","city":"Wien"})", "application/json");
    fakes::SilentServer silent;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Taken once, so that both ping cases below aim at the same refused port.
    const std::string closed = "127.0.0.1:" + std::to_string(fakes::refused_port());
    const Case cases[] = {
        {{"geo", "nowhere.invalid"}, messages::nothing_found},
        {{"geo", "broken"}, messages::unable_to_query},
        {{"geo", "partial", "--json"}, messages::unable_to_query},
        {{"ping", closed},
         "Attempt 1: failed.\nAttempt 2: failed.\nAttempt 3: failed.\nAttempt 4: failed."},
        {{"ping", closed, "--csv"},
         "Attempt 1: failed.\nAttempt 2: failed.\nAttempt 3: failed.\nAttempt 4: failed."},
    };
    // The second argument labels a failure, so each case here needs at least two. Whatever form
    // was asked for, the message goes to stderr as plain text and stdout stays empty, so a file
    // being appended to gets no half row.
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(1, r.status) << c.args[1];
        EXPECT_EQ("", r.out) << c.args[1];
        EXPECT_EQ(c.message + "\n", r.err) << c.args[1];
    }

    // Services that are wrong, closed or silent: the speed test, the lookups and the report all end in their message.
    speed.json = fakes::SpeedtestFake::Source::Garbage;
    // The three sources are spoiled together; with one left whole, a server could still be found
    // there and the test would not reach the failure message.
    speed.static_xml = fakes::SpeedtestFake::Source::Garbage;
    speed.dynamic_xml = fakes::SpeedtestFake::Source::Garbage;
    const auto st = cli({"speedtest", "--csv"});
    EXPECT_EQ(1, st.status);
    EXPECT_EQ("", st.out);
    EXPECT_EQ(std::string(messages::speed_test_failed) + "\n", st.err);

    // A captive portal answering every page with its own: no figure is made of it.
    auto portal_server = fakes::SpeedtestFake::vienna();
    // Only the transfers are replaced by the portal's page; the server is otherwise the usual
    // Vienna one. The run thus gets as far as measuring, and must then refuse to count the page as
    // data.
    portal_server.images = fakes::SpeedtestFake::Images::PortalPage;
    portal_server.uploads = fakes::SpeedtestFake::Uploads::PortalPage;
    fakes::SpeedtestFake portal{{portal_server}};
    auto at_portal = services();
    at_portal["speedtest"] = portal.base_url();
    clitest::Home portal_home(at_portal);
    const auto measured_a_page = run({"speedtest"}, portal_home.path());
    EXPECT_EQ(1, measured_a_page.status);
    EXPECT_EQ("", measured_a_page.out);
    EXPECT_EQ(std::string(messages::speed_test_failed) + "\n", measured_a_page.err);

    reply = "No match for \"NOWHERE.ZZ\".\r\n";
    const auto nothing = cli({"whois", "nowhere.zz"});
    EXPECT_EQ(1, nothing.status);
    EXPECT_EQ(std::string(messages::nothing_found) + "\n", nothing.err);

    // The two lookups fail in different ways, one by its status and one by a body that is no
    // address. With neither address known the exit status is 1, and even with --json the lines go
    // to stderr.
    echo1.status = 500;
    echo2.body = "<html>not an address</html>";
    const auto ip = cli({"ip", "--json"});
    EXPECT_EQ(1, ip.status);
    EXPECT_EQ("", ip.out);
    EXPECT_NE(std::string::npos, ip.err.find("Public IP V4 Address: Unattainable at the current time.\n")) << ip.err;

    // This home names no service but the silent one, and its low timeouts let the run give up by
    // itself instead of holding the test.
    clitest::Home silent_home({{"geo", "http://127.0.0.1:" + std::to_string(silent.port())},
                               {"stall_timeout", "1"},
                               {"connect_timeout", "1"}});
    const auto stalled = run({"geo", "x"}, silent_home.path());
    EXPECT_EQ(1, stalled.status);
    EXPECT_EQ(std::string(messages::unable_to_query) + "\n", stalled.err);
}

// Text a server sent, however hostile, never reaches the terminal or a reading
// program as controls: every output holds none, JSON stays one valid object,
// and the values are still shown.
TEST_F(Cli, WhatALyingServerSendsIsPrintedHarmlessInEveryForm) {
    // Walks the text by code points, not bytes: U+009B is the two bytes C2 9B and must be judged
    // as one control. Validity is checked first because the walk relies on whole sequences. The
    // newline is let through, as it ends the program's own lines.
    const auto harmless = [](const std::string& s) {
        if (!utf8::valid(s)) return false;
        for (size_t i = 0; i < s.size();) {
            const size_t n = utf8::sequence_at(s, i);
            const char32_t cp = utf8::code_point(s, i, n);
            if ((utf8::is_control(cp) && cp != '\n') || utf8::is_bidi_control(cp)) return false;
            i += n;
        }
        return true;
    };
    geo.set_reply("1.2.3.4", 200,
                  R"({"status":"success","org":"\u009b31mOrg","zip":"1\b\b2","city":"\u001b]0;owned\u0007\u001b[2J\u001b[1;31mFAKE",)"
                  R"("region":"9","regionName":"Line\r\nBreak","country":"Here","countryCode":"\u2066XX\u2069","query":"1.2.3.4",)"
                  R"("isp":"\u202Egnp.exe","lat":1.5,"lon":2.5,"timezone":"\u007fUTC","as":"AS1"})",
                  "application/json");
    fakes::SpeedtestFake::TestServer server = fakes::SpeedtestFake::vienna();
    // Here the bytes themselves are sent: 1B is ESC and E2 80 AE is U+202E. In the sponsor below,
    // C2 9B is U+009B, a control that takes two bytes in UTF-8.
    server.name = "Wien\x1b[2J\xE2\x80\xAE";
    server.sponsor = "Spon\xC2\x9Bsor";
    fakes::SpeedtestFake lying_speed{{server}};
    const std::string isp = "isp=\"Fake Telekom\"";
    // E9 followed by a space is not valid UTF-8. The text replaced must be in config_xml: if it
    // were not, find would give npos and replace would throw std::out_of_range, which fails the
    // test.
    lying_speed.config_xml.replace(lying_speed.config_xml.find(isp), isp.size(), "isp=\"Caf\xE9 Net\x1b]0;x\x07\"");
    auto with_lying_speed = services();
    with_lying_speed["speedtest"] = lying_speed.base_url();
    clitest::Home home(with_lying_speed);
    reply = "Domain Name: EVIL.ZZ\r\nRegistrar: \x1b]0;owned\x07\x1b[2JEvil\xFF\xFE Inc\xE2\x80\xAE\r\n"
            "Name Server: ns1.\x1b[31mevil.zz\r\nName Server: ns2.evil.zz\r\n";

    struct Case {
        std::vector<std::string> args;
        std::string shown;  // a value that must still be there, made harmless
    };
    // EF BF BD is U+FFFD, which takes the place of each control or bad byte: "Caf\xE9 Net" shows
    // as "Caf", that mark and " Net". A bidi control leaves no mark, so the isp is plain
    // "gnp.exe", and CR and LF become a space each, hence the two spaces in "Line  Break".
    const Case cases[] = {
        {{"geo", "1.2.3.4"}, "City: \xEF\xBF\xBD]0;owned\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD[1;31mFAKE"},
        {{"geo", "1.2.3.4"}, "Isp: gnp.exe"},
        {{"geo", "1.2.3.4", "--json"}, "Line  Break"},
        {{"whois", "evil.zz"}, "Inc"},
        {{"whois", "evil.zz", "--json"}, "ns1."},
        {{"speedtest", "--quiet"}, "Server Name: Wien\xEF\xBF\xBD[2J"},
        {{"speedtest", "--quiet", "--json"}, "Caf\xEF\xBF\xBD Net"},
        {{"speedtest", "--quiet", "--csv"}, "Spon\xEF\xBF\xBDsor"},
    };
    for (const auto& c : cases) {
        // Uses run with this test's home, not cli(), whose home would point at the ordinary speed
        // fake.
        const auto r = run(c.args, home.path());
        const std::string what = c.args[0] + " " + c.args.back();
        ASSERT_EQ(0, r.status) << what << ": " << r.err;
        EXPECT_TRUE(harmless(r.out)) << what << ": " << r.out;
        EXPECT_TRUE(harmless(r.err)) << what;
        EXPECT_NE(std::string::npos, r.out.find(c.shown)) << what << ": " << r.out;
        if (c.args.back() == "--json") {
            // A line break from a server that slipped through unescaped would split the object and
            // show up here as a second line.
            ASSERT_EQ(1u, lines(r.out).size()) << r.out;
            EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
        }
    }
}

// A cron job appending to a full disk learns of it; a reader that has read
// enough (tessivo-cli ip | head -1) ends the program quietly, as with other tools.
TEST_F(Cli, AFailedWriteExitsOneAndAClosedPipeEndsQuietly) {
    clitest::Home home(services());
    clitest::Options full;
    full.out = clitest::Options::Out::FullDisk;
    // One run as text and one as JSON, since the failure must be told in either form.
    for (const auto& args : std::vector<std::vector<std::string>>{{"ip"}, {"geo", "8.8.8.8", "--json"}}) {
        const auto r = run(args, home.path(), full);
        EXPECT_EQ(1, r.status) << args[0];
        EXPECT_NE(std::string::npos, r.err.find("could not be written")) << r.err;
    }
    clitest::Options closed;
    closed.out = clitest::Options::Out::ClosedPipe;
    const auto r = run({"ip"}, home.path(), closed);
    // A reader that has gone is a normal end, so the status is 0 and stderr is empty, where the
    // full disk above gives 1 and a message.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
}

TEST_F(Cli, UsageErrorsExitTwoWithTheUsageAndNeverMakeARequest) {
    // The ports 0 and 65536 lie just outside the valid 1 to 65535. The long names and those with a
    // newline, a tab or an ESC are refused before use. The option cases are options that clash,
    // that lack the one they belong to, or that the command does not have.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"ping"},
        {"whois"},
        {"ping", "127.0.0.1:0"},
        {"ping", "127.0.0.1:65536"},
        {"ping", "127.0.0.1:abc"},
        {"ping", ":80"},
        {"ping", std::string(10000, 'a')},
        {"geo", std::string(10000, 'a') + ".com"},
        {"whois", "exam\nple.com"},
        {"geo", std::string("a\x1b[2Jb")},
        {"ping", "exam\tple.com"},
        {"geo", "--csv"},
        {"ip", "--json", "--csv"},
        {"--no-header", "ip"},
        {"ping", "a", "b"},
        {"geo", "--frobnicate"},
    };
    for (const auto& args : cases) {
        const auto r = cli(args);
        // Cuts the argument to 20 characters, so that a failure with the name of 10000 letters
        // stays readable.
        const std::string shown = args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1].substr(0, 20) : "");
        EXPECT_EQ(2, r.status) << shown;
        // The usage goes to stderr alone, so a program reading stdout never takes it for a result.
        EXPECT_EQ("", r.out) << shown;
        EXPECT_NE(std::string::npos, r.err.find("Usage: tessivo-cli")) << shown << ": " << r.err;
    }
    // The counters start at zero because GoogleTest builds a new fixture, with new fakes, for each
    // test; they cover the whole loop above.
    EXPECT_EQ(0u, geo.request_count());
    EXPECT_TRUE(iana.queries().empty());
    EXPECT_EQ(0, pingable.accepted());

    // A printable unknown command is quoted back. One that holds controls is not repeated at all,
    // as the next line checks: the message then ends right after "unknown command".
    EXPECT_NE(std::string::npos, cli({"frobnicate"}).err.find("unknown command \"frobnicate\""));
    EXPECT_NE(std::string::npos, cli({"frob\x1b]0;x\x07"}).err.find("tessivo-cli: unknown command\n"));

    const auto version = cli({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(tessivo-cli [\w.-]+\n)"))) << version.out;
    const auto help = cli({"ping", "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("HOST or HOST:PORT")) << help.out;
}

TEST_F(Cli, CtrlCEndsARunningSpeedTestPromptly) {
    fakes::SpeedtestFake slow({fakes::SpeedtestFake::vienna()}, 30);  // a test that would take a minute
    auto s = services();
    s["speedtest"] = slow.base_url();
    clitest::Home home(s);
    std::chrono::steady_clock::time_point interrupted;
    // The braces fill the options in order: no terminal, then a callback that gets the program's
    // process id. The callback uses this test's locals by reference, which holds because run
    // returns before they go.
    const auto r = run({"speedtest", "--csv"}, home.path(), {false, [&](pid_t pid) {
                           // Once the download is under way.
                           for (int i = 0; i < 300 && !downloading(slow); ++i)
                               std::this_thread::sleep_for(std::chrono::milliseconds(50));
                           // Taken right before the signal, so that the time measured leaves out
                           // the start and the wait for the download, which may last up to 15
                           // seconds (300 times 50 ms).
                           interrupted = std::chrono::steady_clock::now();
                           ::kill(pid, SIGINT);
                       }});
    const auto took = std::chrono::steady_clock::now() - interrupted;
    // The wait above also ends when its tries run out, and the signal is then sent all the same;
    // this tells such a run from a real interruption of the download.
    EXPECT_TRUE(downloading(slow));
    // 130 is what shells report for a program ended by Ctrl+C: 128 plus SIGINT's number, 2.
    EXPECT_EQ(130, r.status) << r.err;
    // Not even the CSV header: it must not be printed ahead of a row that may never come.
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Cancelled.\n", r.err);
    // Within a second when the machine is not loaded; the bound leaves room for a loaded one.
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(Cli, ProgressGoesToATerminalAsPlainLinesUnlessQuiet) {
    // The first option makes stderr a terminal for the program. Its stdout must hold the header
    // and the row and nothing of the progress.
    const auto shown = cli({"speedtest", "--csv"}, {true});
    ASSERT_EQ(0, shown.status) << shown.err;
    EXPECT_EQ(2u, lines(shown.out).size());
    const auto said = lines(shown.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ("speedtest: 0 percent.", said.front());
    for (const auto& line : said) EXPECT_TRUE(std::regex_match(line, std::regex(R"(speedtest: \d+ percent\.)"))) << line;
    // Progress is told in lines of their own, never by returning to the line's start and writing
    // over it.
    EXPECT_EQ(std::string::npos, shown.err.find('\r'));

    EXPECT_EQ("", cli({"speedtest", "--csv", "--quiet"}, {true}).err);
    EXPECT_EQ("", cli({"speedtest", "--csv"}).err);  // not a terminal
}

namespace {

namespace fs = std::filesystem;

// What stays as it is in every language: the program's, its options' and its
// commands' names, and its arguments'.
const std::vector<std::string> command_line_words = {"tessivo-cli", "-h,--help", "--help", "--version", "--json",
                                                     "--csv", "--no-header", "-q,--quiet", "--quiet", "speedtest",
                                                     "whois", "ping", "geo", "ip", "target", "query"};

// Takes the first list by value, so that the shared command_line_words stays as it is and the
// longer list belongs to the caller.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Every text in a check's JSON: the values its lines show as they came.
void add_values(const nlohmann::json& j, std::vector<std::string>& out) {
    // Goes down through arrays and objects. Numbers, booleans and nulls are passed over, and so
    // are an object's keys, as the loop yields values: a key's English word is not excused in
    // translated output.
    if (j.is_string()) out.push_back(j.get<std::string>());
    else if (j.is_structured())
        for (const auto& item : j) add_values(item, out);
}

// Where the build put each catalogue a copy of tessivo-cli is given.
const std::map<std::string, fs::path> catalogues = {
    {TESSIVO_PSEUDO_LANGUAGE, fs::path(TESSIVO_TEST_LOCALE) / TESSIVO_PSEUDO_LANGUAGE / "LC_MESSAGES" / "tessivo.mo"},
    {"de", fs::path(TESSIVO_BUILD_LOCALE) / "de" / "LC_MESSAGES" / "tessivo.mo"},
};

// tessivo-cli in the pseudo-language (or German): a copy of it with those catalogues where an
// installed program has its catalogues, asked for as a user asks for a language.
class CliInThePseudoLanguage : public Cli {
protected:
    CliInThePseudoLanguage() {
        // A writable array and not a pointer to a literal, as mkdtemp writes the folder's real
        // name over the six X's.
        char name[] = "/tmp/tessivo-cli-qps.XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
        folder = name;
        fs::create_directories(folder / "bin");
        fs::copy_file(clitest::built_program(), folder / "bin" / "tessivo-cli");
        // Each catalogue is copied to share/locale beside bin, so the copy needs nothing from the
        // build's own locale folders.
        for (const auto& [language, built] : catalogues) {
            const fs::path messages = fs::path("share") / "locale" / language / "LC_MESSAGES";
            fs::create_directories(folder / messages);
            fs::copy_file(built, folder / messages / "tessivo.mo");
        }
        // The same catalogue here, for the texts a case expects to the letter.
        i18n::init({TESSIVO_TEST_LOCALE}, {TESSIVO_PSEUDO_LANGUAGE});
    }
    ~CliInThePseudoLanguage() override {
        // The catalogue loaded by the constructor belongs to the whole test process; unloading it
        // keeps later tests from getting translated texts.
        i18n::init({}, {});
        // With an error code remove_all does not throw on a failed removal, and a destructor must
        // not let an exception out.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Replaces the program and the whole environment but keeps the caller's other options, such as
    // the output, the terminal or the callback. The copy runs from another folder, so
    // LD_LIBRARY_PATH tells the loader where its libraries are.
    clitest::Options in(const std::string& language, clitest::Options options = {}) const {
        options.program = folder / "bin" / "tessivo-cli";
        options.environment = {{"LANGUAGE", language}, {"LD_LIBRARY_PATH", TESSIVO_CLI_LIBRARY_PATH}};
        return options;
    }
    clitest::Run pseudo(const std::vector<std::string>& args, const clitest::Options& options = {}) {
        return cli(args, in(TESSIVO_PSEUDO_LANGUAGE, options));
    }
    // Runs the same copy as pseudo() does, so that a difference between the two comes from the
    // language and not from the program.
    clitest::Run english(const std::vector<std::string>& args) { return cli(args, in("C")); }

    fs::path folder;
};

}  // namespace

TEST_F(CliInThePseudoLanguage, TheHelpAndTheUsageErrorsAreTranslated) {
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"ip", "--help"}, {"speedtest", "--help"}, {"ping", "--help"}, {"geo", "--help"}, {"whois", "--help"},
    };
    for (const auto& args : helps) {
        const auto r = pseudo(args);
        ASSERT_EQ(0, r.status) << args[0] << ": " << r.err;
        // Told apart from english_left below: this one shows that the language took effect, that
        // one that no English word is left besides those of the command line.
        EXPECT_NE(english(args).out, r.out) << args[0];
        EXPECT_EQ("", pseudo::english_left(r.out, command_line_words)) << args[0] << ":\n" << r.out;
    }

    // Each of the mistakes the command line tells, CLI11's among them.
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"frobnicate"},
        {"ping"},
        {"whois"},
        {"ping", "127.0.0.1:0"},
        {"ping", ":80"},
        {"ping", std::string(300, '1')},
        {"geo", std::string(300, '1')},
        {"ping", "1\t2"},
        {"whois", "1\x1b[2J"},
        {"geo", "--csv"},
        {"--no-header", "ip"},
        {"ip", "1"},
        {"ip", "1", "2"},
        {"ip", "--json", "--csv"},
        {"--csv", "--json", "ping", "1"},
        {"--json=x", "ip"},
        {"geo", "--frobnicate"},
    };
    for (const auto& args : mistakes) {
        // A message may quote what was typed, and that stays as typed in any language, so the
        // case's arguments count as allowed words.
        std::vector<std::string> kept = with(command_line_words, args);
        for (const auto& arg : args)
            if (const auto equals = arg.find('='); equals != std::string::npos) kept.push_back(arg.substr(equals + 1));
        // An option given as --json=x may have its value quoted alone, so the loop above has
        // allowed "x" as well as the whole argument.
        const auto r = pseudo(args);
        const std::string shown = args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1].substr(0, 20) : "");
        EXPECT_EQ(2, r.status) << shown;
        const auto said = lines(r.err);
        // At least the message and a usage line; asserted, because the next check reads the first
        // line.
        ASSERT_GE(said.size(), 2u) << shown;
        EXPECT_EQ(0u, said[0].find("tessivo-cli: ")) << shown;
        EXPECT_EQ("", pseudo::english_left(r.err, kept)) << shown << ":\n" << r.err;
        EXPECT_NE(english(args).err, r.err) << shown;
    }
    EXPECT_EQ(0u, geo.request_count());
}

// The checks' lines, summaries, progress and messages in the language, the
// values in them as the services sent them; JSON and CSV as in English.
TEST_F(CliInThePseudoLanguage, TheChecksSpeakTheLanguageAndTheirJsonAndCsvDoNot) {
    const std::string target = "127.0.0.1:" + std::to_string(pingable.port());
    const struct {
        std::vector<std::string> args;
        bool progress;
    } checks[] = {
        {{"ip"}, true}, {{"ping", target}, true}, {{"geo", "8.8.8.8"}, false}, {{"whois", "google.zz"}, false},
        {{"speedtest"}, true},
    };
    for (const auto& [args, progress] : checks) {
        const auto r = pseudo(args, {true});
        ASSERT_EQ(0, r.status) << args[0] << ": " << r.err;
        const auto english_run = english(args);
        ASSERT_EQ(0, english_run.status) << args[0] << ": " << english_run.err;
        // A translation may change the words of a line but must not add or drop one.
        EXPECT_EQ(lines(english_run.out).size(), lines(r.out).size()) << args[0];
        std::vector<std::string> kept = with(command_line_words, args);
        // A separate JSON run in English yields the values as the services sent them, such as a
        // city's name; these may stand in the translated lines without counting as English left
        // over.
        add_values(nlohmann::json::parse(english(with(args, {"--json"})).out), kept);
        EXPECT_EQ("", pseudo::english_left(r.out, kept)) << args[0] << ":\n" << r.out;
        // An equality of two truths: a check with progress must write some to the terminal, and
        // geo and whois must write nothing there.
        EXPECT_EQ(progress, !r.err.empty()) << args[0] << ": progress on a terminal";
        EXPECT_EQ("", pseudo::english_left(r.err, kept)) << args[0] << ":\n" << r.err;
    }

    geo.set_reply("nowhere.invalid", 200, fakes::GeoFake::fail_json, "application/json");
    const std::string closed = "127.0.0.1:" + std::to_string(fakes::refused_port());
    for (const auto& args : std::vector<std::vector<std::string>>{{"geo", "nowhere.invalid"}, {"ping", closed}}) {
        const auto r = pseudo(args);
        EXPECT_EQ(1, r.status) << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
        EXPECT_EQ("", pseudo::english_left(r.err, with(command_line_words, args))) << args[0] << ":\n" << r.err;
    }
    // Compared to the letter with this process's own lookup, for which the constructor loaded the
    // same catalogue.
    EXPECT_EQ(std::string(i18n::tr(messages::nothing_found)) + "\n", pseudo({"geo", "nowhere.invalid"}).err);

    clitest::Options full;
    full.out = clitest::Options::Out::FullDisk;
    const auto unwritten = pseudo({"ip"}, full);
    EXPECT_EQ(1, unwritten.status);
    // The system's own words for a full disk may stand in the message, and they do not come from
    // the program's catalogue.
    EXPECT_EQ("", pseudo::english_left(unwritten.err, with(command_line_words, {std::strerror(ENOSPC)})))
        << unwritten.err;

    const auto english_geo = nlohmann::json::parse(english({"geo", "8.8.8.8", "--json"}).out);
    auto pseudo_geo = nlohmann::json::parse(pseudo({"geo", "8.8.8.8", "--json"}).out);
    // The two runs may fall in different seconds, so the time is made equal before the rest is
    // compared as one string.
    pseudo_geo["time"] = english_geo["time"];
    EXPECT_EQ(english_geo.dump(), pseudo_geo.dump());
    const auto english_csv = lines(english({"ping", target, "--csv"}).out);
    const auto pseudo_csv = lines(pseudo({"ping", target, "--csv"}).out);
    ASSERT_EQ(2u, pseudo_csv.size());
    ASSERT_EQ(2u, english_csv.size());
    // The headers must be the same; the rows hold measured times and would differ between any two
    // runs.
    EXPECT_EQ(english_csv[0], pseudo_csv[0]);
}

TEST_F(CliInThePseudoLanguage, CtrlCSaysCancelledInTheLanguage) {
    fakes::SpeedtestFake slow({fakes::SpeedtestFake::vienna()}, 30);
    auto s = services();
    s["speedtest"] = slow.base_url();
    clitest::Home home(s);
    const auto r = run({"speedtest"}, home.path(), in(TESSIVO_PSEUDO_LANGUAGE, {false, [&](pid_t pid) {
                                                       for (int i = 0; i < 300 && !downloading(slow); ++i)
                                                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                       ::kill(pid, SIGINT);
                                                   }}));
    EXPECT_EQ(130, r.status) << r.err;
    EXPECT_EQ(std::string(i18n::tr("Cancelled.")) + "\n", r.err);
    // If no catalogue had been loaded on either side, the line above could pass with English on
    // both; this one could not.
    EXPECT_NE("Cancelled.\n", r.err);
}

namespace {

// What a language's catalogue makes of a text printed in English: each of the
// template's messages found in it (the longest first, as whole words) becomes
// the catalogue's translation with the same values in its placeholders, or
// stays English where the catalogue has none, as the program leaves it.
class Translator {
public:
    Translator(const std::vector<std::string>& messages, std::optional<i18n::Catalogue> catalogue)
        : catalogue_(std::move(catalogue)) {
        // Finds %s, %d, the numbered form such as %2$s, and %%. Group 1 is the number, if there is
        // one, and group 2 the letter or percent sign.
        static const std::regex placeholder(R"(%(?:(\d+)\$)?([sd%]))");
        for (const auto& id : messages) {
            Pattern p{id, std::regex(), {}, 0};
            std::string expression;
            size_t at = 0, sequential = 0;
            for (std::sregex_iterator m(id.begin(), id.end(), placeholder), end; m != end; ++m) {
                // The text between two placeholders is matched as it stands, so it is escaped
                // before it joins the expression. Its letters are counted, since they are what
                // text() can find the message by.
                const std::string literal = id.substr(at, m->position() - at);
                expression += escaped(literal);
                p.letters += std::count_if(literal.begin(), literal.end(), letter);
                at = m->position() + m->length();
                // A doubled percent sign prints as one and holds no value, so it adds neither a
                // group nor an argument.
                if ((*m)[2] == "%") {
                    expression += "%";
                    continue;
                }
                // Notes which value each group captures, counted from 0: "%s and %d" gives 0, 1
                // and "%2$s of %1$s" gives 1, 0.
                p.argument.push_back((*m)[1].matched ? std::stoul((*m)[1]) - 1 : sequential++);
                // Up to what follows it; at the end, to the line's end.
                const bool last = at == id.size();
                // A %s in the middle matches as little as it can, so that it stops at the text
                // following it; at the very end that would match nothing, so there it takes the
                // rest of the line. No value crosses a line break.
                expression += (*m)[2] == "d" ? "(-?[0-9]+)" : last ? "([^\\n]*)" : "([^\\n]*?)";
            }
            const std::string rest = id.substr(at);
            expression += escaped(rest);
            p.letters += std::count_if(rest.begin(), rest.end(), letter);
            p.expression = std::regex(expression);
            patterns_.push_back(std::move(p));
        }
        // With the longest first, a short message cannot claim a word inside a longer one that
        // contains it. Messages of equal length keep the template's order.
        std::stable_sort(patterns_.begin(), patterns_.end(),
                         [](const Pattern& a, const Pattern& b) { return a.id.size() > b.id.size(); });
    }

    // A text in which the messages stand anywhere: the help, a usage error.
    std::string text(const std::string& english) {
        // done marks a translation already put in; it is not searched again, so that a shorter
        // message cannot translate words of the translation.
        struct Piece {
            std::string text;
            bool done;
        };
        std::vector<Piece> pieces{{english, false}};
        for (const auto& p : patterns_) {
            if (p.letters == 0) continue;  // nothing to find it by
            // Goes by index because the insertion below may move the vector's storage, which would
            // leave an iterator dangling.
            for (size_t n = 0; n < pieces.size(); ++n) {
                if (pieces[n].done) continue;
                // A copy, as the match's iterators point into this text and are still needed after
                // the piece itself has been overwritten.
                const std::string text = pieces[n].text;
                std::smatch m;
                for (auto from = text.cbegin(); std::regex_search(from, text.cend(), m, p.expression);
                     from = m[0].second) {
                    // An empty match would not move the search on, and the loop would never end.
                    if (m.length(0) == 0) break;
                    // position counts from where this search began, so the distance from the
                    // text's start is added.
                    const size_t begin = m.position(0) + (from - text.cbegin()), end = begin + m.length(0);
                    // Refuses a match that is part of a longer word, such as "Name" in "Names",
                    // and goes on searching after it.
                    if ((begin > 0 && letter(text[begin - 1])) || (end < text.size() && letter(text[end]))) continue;
                    pieces[n] = {text.substr(end), false};
                    // The piece becomes three: "a Name b" turns into "a ", the translation and "
                    // b". The first keeps its turn for the shorter messages still to come; the
                    // loop skips the second as done and searches the third.
                    pieces.insert(pieces.begin() + n, {{text.substr(0, begin), false}, {filled(p, m, false), true}});
                    break;  // the rest, now a piece of its own, is searched next
                }
            }
        }
        std::string out;
        for (const auto& piece : pieces) out += piece.text;
        return out;
    }

    // A check's report: each line one message, whose values may be messages
    // too (a label and its value), else a text as above.
    std::string report(const std::string& english) {
        std::string out;
        // value_or has its argument worked out even when whole() found a message, so translated()
        // can count one line twice. That does no harm while callers ask only whether the count has
        // grown.
        for (const auto& line : lines(english)) out += whole(line).value_or(text(line)) + "\n";
        return out;
    }

    // How many translations the texts given so far called for.
    size_t translated() const { return translated_; }

private:
    struct Pattern {
        std::string id;
        std::regex expression;
        std::vector<size_t> argument;  // the value each group holds
        // Letters outside the placeholders. An id such as "%s: %s" has none: text() passes it
        // over, as it would match almost anywhere, while whole() still uses it for a line it fits
        // from end to end.
        long letters;
    };
    // The translation of a text that is one message as a whole, the values
    // in its placeholders translated the same way; nothing when it is none.
    std::optional<std::string> whole(const std::string& english) {
        // The first fit wins, and so the longest id. With the id "%s: %s", the line "City: Wien"
        // is split into "City" and "Wien", and filled() sends each back here to be translated if
        // it is a message itself.
        for (const auto& p : patterns_) {
            std::smatch m;
            if (std::regex_match(english, m, p.expression)) return filled(p, m, true);
        }
        return std::nullopt;
    }
    std::string filled(const Pattern& p, const std::smatch& m, bool translated_values) {
        // Room up to the highest value number used. An id without placeholders is handled apart,
        // since max_element on an empty list gives the end, which must not be read.
        std::vector<std::string> values(p.argument.empty() ? 0 : *std::max_element(p.argument.begin(), p.argument.end()) + 1);
        for (size_t k = 0; k < p.argument.size(); ++k) {
            // Group 0 is the whole match, so value k sits in group k + 1. For "%2$s of %1$s" and
            // the text "3 of 7", "3" goes to values[1] and "7" to values[0], the order in which a
            // translation numbers them.
            const std::string value = m.str(k + 1);
            values[p.argument[k]] = translated_values ? whole(value).value_or(value) : value;
        }
        // The views point into values, which stays alive until format has returned.
        const std::vector<std::string_view> views(values.begin(), values.end());
        return i18n::format(said(p.id), views);
    }
    // ASCII letters alone, whatever the locale; the bytes of other UTF-8 characters count as no
    // letter and so as a word's edge.
    static bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static std::string escaped(const std::string& literal) {
        static const std::regex special(R"([.^$|()\[\]{}*+?\\/])");
        // $& is the match itself, so each special character gets a backslash before it: "(none)"
        // becomes "\(none\)".
        return std::regex_replace(literal, special, "\\$&");
    }
    std::string said(const std::string& id) {
        const char* found = catalogue_ ? catalogue_->find(id) : nullptr;
        // A missing translation, an empty one and one equal to the English all leave the text
        // unchanged and are not counted, so a rise in the count means that the output should
        // differ from English.
        if (!found || !*found || id == found) return id;
        ++translated_;
        return found;
    }
    std::optional<i18n::Catalogue> catalogue_;
    std::vector<Pattern> patterns_;
    size_t translated_ = 0;
};

// A text as compared across languages: the help's columns are one space
// apart, however wide its labels came out and whether a label too wide put
// its description on a line of its own; where a check measures, its figures
// are left out.
std::string compared(const std::string& text, bool measured) {
    // A run of two or more spaces, with or without a line break before it, becomes one space, as
    // does a line break with one space after it: "--json     Print" and "--json" with "Print"
    // indented on the next line both end as "--json Print".
    std::string out = std::regex_replace(text, std::regex("\n? {2,}|\n "), " ");
    // Each run of digits becomes one mark, so 12.5 and 130.75 both read "#.#" and the number of
    // digits does not matter.
    return measured ? std::regex_replace(out, std::regex("[0-9]+"), "#") : out;
}

// A JSON object's keys in order and the type of each value, with its value
// where nothing was measured: what a reading program relies on.
std::string shape(nlohmann::ordered_json j, bool measured) {
    // A std::function, so that the lambda can call itself by name. It changes the values in place,
    // which is why shape takes its object by value.
    const std::function<void(nlohmann::ordered_json&)> blank = [&](nlohmann::ordered_json& v) {
        if (v.is_number() && measured) v = 0;
        else if (v.is_structured())
            for (auto& item : v) blank(item);
    };
    // The time differs between runs even where nothing is measured, so it is blanked in both
    // cases. contains comes first because the brackets would add a missing key and hide its
    // absence.
    if (j.contains("time")) j["time"] = "";
    blank(j);
    return j.dump();
}

class CliInEveryLanguage : public CliInThePseudoLanguage {};

}  // namespace

// Each command in English, German and the pseudo-language: every text the
// template has is the catalogue's translation (English where it has none),
// the values in it as in English; JSON keeps its keys, their order and
// values, CSV its header and row, and the exit status is the same.
TEST_F(CliInEveryLanguage, EachCommandSaysTheCataloguesWordsAndKeepsItsDataAsInEnglish) {
    const auto messages = pseudo::template_messages(TESSIVO_POT);
    // A template that could not be read or lost most of its messages would leave the expected text
    // in English; this stops the test with the path instead.
    ASSERT_GT(messages.size(), 50u) << TESSIVO_POT;
    const std::string target = "127.0.0.1:" + std::to_string(pingable.port());
    const struct Command {
        std::vector<std::string> args;
        bool measured;  // figures differ from one run to the next
        bool json;      // a check: its lines a report, and a --json of it
        bool csv;
    } commands[] = {
        {{"ip"}, false, true, false},
        {{"ping", target}, true, true, true},
        {{"geo", "8.8.8.8"}, false, true, false},
        {{"whois", "google.zz"}, false, true, false},
        {{"speedtest", "--quiet"}, true, true, true},
        {{"--help"}, false, false, false},
        {{"ping", "--help"}, false, false, false},
        {{"frobnicate"}, false, false, false},
        {{"ping", "127.0.0.1:0"}, false, false, false},
    };
    // English as most systems leave it: no LANGUAGE, a C locale.
    auto in_english = in("");
    // insert does not replace what is there, so the empty LANGUAGE and the library path set by
    // in() remain.
    in_english.environment.insert({{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
    for (const std::string language : {"de", TESSIVO_PSEUDO_LANGUAGE}) {
        SCOPED_TRACE("LANGUAGE=" + language);
        auto catalogue = i18n::read_mo(read_file(catalogues.at(language)));
        ASSERT_TRUE(catalogue) << catalogues.at(language);
        // One for each language, as it holds that language's catalogue and its own count.
        Translator translate(messages, std::move(catalogue));
        for (const auto& c : commands) {
            const std::string shown = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
            // The count runs on over the commands, so it is noted here and compared afterwards to
            // learn whether this command's texts called for a translation.
            const size_t before = translate.translated();
            const auto english_run = cli(c.args, in_english);
            const auto r = cli(c.args, in(language));
            EXPECT_EQ(english_run.status, r.status) << shown;
            // A check's output is taken line by line as whole messages with values; the help is
            // running text in which messages are searched for. What goes to stderr is treated as
            // such text for either kind.
            const std::string expected = c.json ? translate.report(english_run.out) : translate.text(english_run.out);
            EXPECT_EQ(compared(expected, c.measured), compared(r.out, c.measured)) << shown;
            EXPECT_EQ(compared(translate.text(english_run.err), c.measured), compared(r.err, c.measured)) << shown;
            // The catalogue's translations shown mean the output is not English.
            if (translate.translated() > before) {
                EXPECT_NE(english_run.out + english_run.err, r.out + r.err) << shown;
            }
            if (language == TESSIVO_PSEUDO_LANGUAGE) {
                // Asked of the pseudo-language alone; German may lack some of the texts, and those
                // then stay English.
                EXPECT_GT(translate.translated(), before) << shown << ": nothing of it found in the template";
            }
            if (c.json) {
                const auto english_json = cli(with(c.args, {"--json"}), in_english);
                const auto json = cli(with(c.args, {"--json"}), in(language));
                EXPECT_EQ(english_json.status, json.status) << shown;
                ASSERT_TRUE(nlohmann::json::accept(json.out)) << shown << ": " << json.out;
                // ordered_json keeps the keys in the order they were printed, so a changed order
                // fails here, where the plain json type would sort it away.
                EXPECT_EQ(shape(nlohmann::ordered_json::parse(english_json.out), c.measured),
                          shape(nlohmann::ordered_json::parse(json.out), c.measured))
                    << shown;
            }
            if (c.csv) {
                const auto english_csv = lines(cli(with(c.args, {"--csv"}), in_english).out);
                const auto csv = lines(cli(with(c.args, {"--csv"}), in(language)).out);
                // Both counts are asserted before the rows are read by index.
                ASSERT_EQ(2u, csv.size()) << shown;
                ASSERT_EQ(2u, english_csv.size()) << shown;
                EXPECT_EQ(english_csv[0], csv[0]) << shown;
                // The commands with CSV are both measured, so the digits of the row's time stamp
                // are masked along with its figures; what is compared is the row's form and its
                // names.
                EXPECT_EQ(compared(english_csv[1], c.measured), compared(csv[1], c.measured)) << shown;
            }
        }
    }
}
