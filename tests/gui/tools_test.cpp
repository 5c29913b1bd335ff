/*
 * Drives the main window's network tools (ping, own address, geo lookup, speed test and whois)
 * from their menu entries to what the window ends up showing, with fake servers in place of the
 * real services. A test points entries of g.services at a fake, starts a tool with activate(),
 * answers the dialogs it expects, and runs the event loop until results appear or the work is
 * over. It then compares the rows of frame->info, the summary in frame->t1, g.share and the state
 * of the panels. The window and g are shared by all the cases of a looping test, so a loop resets
 * what it changed and leaves a results view with endsettings() before the next round.
 */
#include "frame_test.h"
#include "atk_util.h"
#include "fake_services.h"

#include <fakes.h>
#include <settingsfile.h>
#include <speedfake.h>
#include <text.h>
#include <utf8.h>
#include <workers.h>

#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace {

class Tools : public FrameTest {
protected:
    void SetUp() override {
        // Runs before the base fixture's set-up, so anything started there already finds the
        // fakes' addresses.
        use_fakes(geo, echo1, echo2);
        FrameTest::SetUp();
    }
    // Returns the rows as UTF-8, so they compare byte for byte with the literals in the tests. It
    // follows frame->info without a check: call it only after results_up() succeeded or the
    // pointer was asserted.
    std::vector<std::string> shown_lines() const {
        std::vector<std::string> out;
        for (long i = 0; i < frame->info->row_count(); ++i) out.push_back(frame->info->row_text(i).utf8_string());
        return out;
    }
    // Runs the event loop until frame->info exists, and returns false if that takes longer than
    // ms. It only tests the pointer, so results left over from an earlier run would satisfy it at
    // once.
    bool results_up(long ms = 8000) { return RunLoopUntil([&] { return frame->info != nullptr; }, ms); }

    // As the first member it is constructed before SetUp() changes the services, and destroyed
    // after the fakes below it.
    ServicesKept kept;
    fakes::GeoFake geo;
    // The two services answer with different address families, so a test can tell which reply
    // ended up in which row. Both addresses come from ranges reserved for documentation.
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
};

const char* const ping_prompt = "Please enter the IP address, or the domain name, of the server you wish to ping.";
const char* const geo_prompt = "Please enter an IP address or domain name to query. Leave blank to use your own.";

}  // namespace

TEST_F(Tools, PingReportsFourAttemptsASummaryAndAShareText) {
    fakes::TcpAcceptor server;
    // With a key set, the Share button is expected at the end. The speed test sets none and
    // expects a share text but no button.
    g.userkey = "authorised";
    // The blanks around the target must be dropped: for port 4000 the summary has to name the host
    // and ":4000" with nothing before or after them.
    const std::string input = "  127.0.0.1:" + std::to_string(server.port()) + " ";
    // The macro runs its first argument and answers the dialogs that open meanwhile, in the order
    // listed after it. A dialog too many or too few fails the test.
    wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry(input));
    EXPECT_FALSE(frame->panel->IsShown());
    ASSERT_TRUE(results_up());
    const auto lines = shown_lines();
    ASSERT_EQ(4u, lines.size());
    // Accepts one or two decimals, such as "0.5 MS" or "12.34 MS". The pattern allows any number
    // from 1 to 4 in any row, so the loop also ties each number to its row.
    const std::regex attempt(R"(Attempt [1-4]: \d+\.\d{1,2} MS)");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], attempt)) << lines[i];
        // A find() result of 0 means "starts with"; the tests below use the same form for rows
        // whose value varies from run to run.
        EXPECT_EQ(0u, lines[i].find("Attempt " + std::to_string(i + 1)));
    }
    // Each attempt is one real TCP connection, counted here from the server's side.
    EXPECT_EQ(4, server.accepted());
    ASSERT_NE(nullptr, frame->t1);
    const std::string summary = frame->t1->GetValue().utf8_string();
    EXPECT_EQ(0u, summary.find("Ping summary of 127.0.0.1:" + std::to_string(server.port()) + ":\nMinimum: "));
    // The share text names the host alone, while the summary above names host and port.
    const std::string share = g.share.load().text();
    EXPECT_TRUE(std::regex_match(share, std::regex(R"(I just pinged 127\.0\.0\.1 using the Tessivo by Corvalen\. )"
                                                   R"(My Average was \d+\.\d+ MS\. Download at )"
                                                   R"(http://maker\.example/corvalensoftware\.php #Corvalen)")))
        << share;
    EXPECT_NE(nullptr, button("Share."));
}

// A refused connection still gives one row per attempt. With no successful attempt there is no
// summary and no share text, and the button stays away even though the key is set.
TEST_F(Tools, PingOfAClosedPortListsFourFailuresAndNothingToShare) {
    g.userkey = "authorised";
    wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry("127.0.0.1:" + std::to_string(fakes::refused_port())));
    ASSERT_TRUE(results_up());
    EXPECT_EQ((std::vector<std::string>{"Attempt 1: failed.", "Attempt 2: failed.", "Attempt 3: failed.",
                                        "Attempt 4: failed."}),
              shown_lines());
    EXPECT_EQ(nullptr, frame->t1);
    EXPECT_TRUE(g.share == 0);
    EXPECT_EQ(nullptr, button("Share."));
}

TEST_F(Tools, PingInputThatIsNotATarget) {
    // An entry of blanks alone counts as empty and brings up the message; the menu panel stays
    // visible because no work was started.
    wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry("    "),
                  ExpectMessage("Error.", "Invalid Ip or domain name!", wxID_OK));
    EXPECT_TRUE(frame->panel->IsShown());
    // Each of these has a colon without being a host followed by one colon and a number. No
    // message is listed as expected, so a message box would fail the test.
    for (const char* silent : {"example.org:", "::1", "host:port"}) {
        wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry(silent, wxID_CANCEL));
        EXPECT_TRUE(frame->panel->IsShown()) << silent;
        EXPECT_EQ(nullptr, frame->panel2) << silent;
    }
}

TEST_F(Tools, WhatIsMyIpReportsNameLocalAndBothPublicAddresses) {
    activate("What is my IP?");
    // Checked straight after activate(), before the loop waits for results, because the progress
    // display belongs to the waiting phase.
    EXPECT_EQ("Looking up Information.", frame->progress->GetName());
    ASSERT_TRUE(results_up());
    const auto lines = shown_lines();
    ASSERT_EQ(4u, lines.size());
    // The computer's name and local address differ between machines, so only the labels of the
    // first two rows are compared.
    EXPECT_EQ(0u, lines[0].find("Computer Name: "));
    EXPECT_EQ(0u, lines[1].find("Local IP Address: "));
    EXPECT_EQ("Public IP V4 Address: 203.0.113.7", lines[2]);
    EXPECT_EQ("Public IP V6 Address: 2001:db8::7", lines[3]);
    EXPECT_TRUE(g.message == 0);
    EXPECT_FALSE(frame->dtimer->IsRunning());
    EXPECT_EQ(nullptr, frame->t1);
    // at(0) throws if no request arrived, so a missing request fails the test instead of reading
    // past the end.
    EXPECT_EQ("Tessivo/1.2", echo1.requests().at(0).user_agent);
}

TEST_F(Tools, WhatIsMyIpWhenTheEchoServicesFail) {
    struct Case {
        const char* what;
        // Changes only what the case needs. It runs after the loop has restored both services to
        // their good replies.
        std::function<void()> arrange;
        const char* v4;
        const char* v6;
    };
    fakes::SilentServer silent;
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    fakes::BodyFake endless(fakes::BodyFake::Mode::Endless);
    const Case cases[] = {
        {"both down",
         [&] {
             // Nothing listens on a refused port, so this case fails on connecting, whereas the
             // silent server below accepts the request and never replies.
             g.services.echo1 = "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/";
             g.services.echo2 = "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/";
         },
         "Public IP V4 Address: Unattainable at the current time.",
         "Public IP V6 Address: Unattainable at the current time."},
        {"v4 silent, v6 answers",
         [&] { g.services.echo1 = "https://127.0.0.1:" + std::to_string(silent.port()) + "/"; },
         "Public IP V4 Address: Unattainable at the current time.", "Public IP V6 Address: 2001:db8::7"},
        {"error page",
         [&] {
             echo1.status = 503;
             echo1.body = "<h1>Service Unavailable</h1>";
         },
         "Public IP V4 Address: Unattainable at the current time.", "Public IP V6 Address: 2001:db8::7"},
        {"an address behind an error status, garbage",
         [&] {
             // The body alone would pass as a good address. The error status must be enough to
             // reject it.
             echo1.status = 500;
             echo1.body = "203.0.113.7";
             // The byte 0x9c can only continue a UTF-8 sequence, never start one, so this reply is
             // neither an address nor valid text.
             echo2.body = std::string(4096, '\x9c');
         },
         "Public IP V4 Address: Unattainable at the current time.",
         "Public IP V6 Address: Unattainable at the current time."},
        {"blanks around the address, and IPv4 from the dual-stack service",
         [&] {
             echo1.body = " 203.0.113.7\r\n";
             // The address is shown as the service gave it, less the line break: an IPv4 reply
             // from the second service still goes into the V6 row.
             echo2.body = "203.0.113.7\n";
         },
         "Public IP V4 Address: 203.0.113.7", "Public IP V6 Address: 203.0.113.7"},
        {"a trickle and an endless reply",
         [&] {
             g.services.echo1 = trickle.base_url() + "/";
             g.services.echo2 = endless.base_url() + "/";
         },
         "Public IP V4 Address: Unattainable at the current time.",
         "Public IP V6 Address: Unattainable at the current time."},
    };
    // A reply that keeps sending bytes never stalls, so a limit on the whole transfer has to end
    // it. Two seconds leaves ample room within the 15 second wait below.
    frame->limits[tools::Service::echo].total_seconds = 2;
    for (const auto& c : cases) {
        // Back to the good state before every case; otherwise the 503 of the "error page" case,
        // for example, would still apply to the cases after it.
        g.services.echo1 = echo1.base_url() + "/";
        g.services.echo2 = echo2.base_url() + "/";
        echo1.status = echo2.status = 200;
        echo1.body = "203.0.113.7";
        echo2.body = "2001:db8::7";
        c.arrange();
        activate("What is my IP?");
        ASSERT_TRUE(results_up(15000)) << c.what;
        const auto lines = shown_lines();
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ(c.v4, lines[2]) << c.what;
        EXPECT_EQ(c.v6, lines[3]) << c.what;
        // Leaves the results, so that the next results_up() waits for new rows rather than finding
        // these.
        frame->endsettings();
    }
}

TEST_F(Tools, GeoLookupShowsThirteenLinesOverAHiddenMenu) {
    // wait_over() stands inside the macro so that the dialog expectations stay in force until the
    // lookup has ended, not just until activate() returns.
    wxTEST_DIALOG(activate("Query Geo Location about an IP address or Domain."); EXPECT_TRUE(wait_over()), ExpectTextEntry(wxString::FromUTF8("Zürich/x?y#z")));
    ASSERT_NE(nullptr, frame->info);
    const auto lines = shown_lines();
    ASSERT_EQ(13u, lines.size());
    EXPECT_EQ("Country: Österreich", lines[5]);
    EXPECT_EQ("Ip: Zürich/x?y#z", lines[7]);
    // The whole entry has to stay one path segment: "ü" becomes its two UTF-8 bytes %C3%BC, and
    // "/", "?" and "#" become %2F, %3F and %23. Unescaped, "?" would start a query and "#" a
    // fragment. The Ip row shows the text unescaped.
    EXPECT_EQ("/json/Z%C3%BCrich%2Fx%3Fy%23z", geo.requests().back().target);
    EXPECT_FALSE(frame->panel->IsShown());
    // The focus may move only after the work is over, so this waits for it instead of checking
    // once.
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->info; }));

    frame->endsettings();
    wxTEST_DIALOG(activate("Query Geo Location about an IP address or Domain."); EXPECT_TRUE(wait_over()), ExpectTextEntry("", wxID_CANCEL));
    // An empty entry leaves the last path segment empty, which asks for the caller's own address,
    // even when the dialog ends with Cancel.
    EXPECT_EQ("/json/", geo.requests().back().target);
    ASSERT_NE(nullptr, frame->info);
    EXPECT_EQ("Ip: 203.0.113.7", shown_lines()[7]);
}

TEST_F(Tools, GeoLookupErrorsEndInTheirMessage) {
    const char* const unable = "Unable to query. Please check your internet connection, and try again.";
    const char* const failed =
        "An error occurred while getting the info about the entered ip or domain. Please check your typing, and try "
        "again later.";
    // Well-formed JSON that reports a failure points to the entry, so it gets the message about
    // typing. An error page, an incomplete record and a failed connection get the one about the
    // internet connection.
    geo.set_reply("nowhere.invalid", 200, fakes::GeoFake::fail_json, "application/json");
    geo.set_reply("broken", 502, "<html>Bad Gateway</html>", "text/html");
    // Claims success but carries only a city. It must end in the message, not in a list with gaps.
    geo.set_reply("partial", 200, R"({"status":"success","city":"Wien"})", "application/json");
    fakes::SilentServer silent;
    struct Case {
        const char* query;
        std::string service;
        const char* message;
    };
    const Case cases[] = {
        {"nowhere.invalid", geo.base_url(), failed},
        {"broken", geo.base_url(), unable},
        {"partial", geo.base_url(), unable},
        {"x", "http://127.0.0.1:" + std::to_string(fakes::refused_port()), unable},
        {"x", "http://127.0.0.1:" + std::to_string(silent.port()), unable},  // ends at the stall limit
    };
    for (const auto& c : cases) {
        g.services.geo = c.service;
        wxTEST_DIALOG(activate("Query Geo Location about an IP address or Domain."); EXPECT_TRUE(wait_over()), ExpectTextEntry(c.query),
                      ExpectMessage("Error.", c.message, wxID_OK));
        // After an error no results panel is left and the menu is back, which the next case needs
        // in order to start.
        EXPECT_EQ(nullptr, frame->panel2) << c.query;
        EXPECT_TRUE(frame->panel->IsShown()) << c.query;
    }
}

TEST_F(Tools, SpeedTestEndsOnTheReportWithASummaryAndAShareText) {
    // The texts set here are expected back unchanged in the report: the name in row 14 and the
    // latitude in row 19.
    fakes::SpeedtestFake::TestServer server;
    server.id = "vienna";
    server.lat = "48.2082";
    server.lon = "16.3738";
    server.name = "Wien";
    fakes::SpeedtestFake fake({server});
    g.services.speedtest = fake.base_url();
    activate("Speed Test.");
    EXPECT_EQ("Getting your data.", frame->progress->GetName());
    ASSERT_TRUE(results_up(15000));
    const auto lines = shown_lines();
    ASSERT_EQ(21u, lines.size());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Ping: \d+\.\d{1,2} MS)"))) << lines[0];
    EXPECT_EQ(0u, lines[1].find("Download in bits: "));
    EXPECT_EQ(0u, lines[8].find("Upload in gigabits: "));
    EXPECT_EQ("Your IP: 203.0.113.7", lines[11]);
    EXPECT_EQ("Server Name: Wien", lines[14]);
    EXPECT_EQ("Server Latitude: 48.2082", lines[19]);
    // Figures known to be above zero, and bytes that agree with what the fake
    // counted: never more received than it sent, nor more sent than it took.
    const auto figure = [&](size_t row, const char* label) {
        EXPECT_EQ(0u, lines[row].find(label)) << lines[row];
        return std::stod(lines[row].substr(std::string(label).size()));
    };
    EXPECT_GT(figure(1, "Download in bits: "), 0);
    EXPECT_GT(figure(5, "Upload in bits: "), 0);
    EXPECT_LE(figure(9, "bits received: "), static_cast<double>(fake.served()));
    const double sent = figure(10, "bits sent: ");
    // The fake may still be counting the last upload when the report appears, so its total gets
    // time to catch up with the reported figure.
    EXPECT_TRUE(RunLoopUntil([&] { return static_cast<double>(fake.uploaded()) >= sent; }, 10000))
        << sent << " sent, " << fake.uploaded() << " taken";
    ASSERT_NE(nullptr, frame->t1);
    const std::string summary = frame->t1->GetValue().utf8_string();
    EXPECT_TRUE(std::regex_match(summary, std::regex(R"(Ping: [\d.]+ MS\nUpload: [\d.]+ megabits per second\n)"
                                                     R"(Download: [\d.]+ megabits per second\n)")))
        << summary;
    EXPECT_EQ(0u, g.share.load().text().find("I just ran a speed test with the Tessivo tool by Corvalen"));
    EXPECT_EQ(nullptr, button("Share."));  // not authorised
}

TEST_F(Tools, GeoLookupOfAReplyThatNeverEndsEndsInTheMessage) {
    frame->limits[tools::Service::geo].total_seconds = 2;
    for (auto mode : {fakes::BodyFake::Mode::Trickle, fakes::BodyFake::Mode::Endless}) {
        fakes::BodyFake fake(mode, nullptr);
        g.services.geo = fake.base_url();
        wxTEST_DIALOG(activate("Query Geo Location about an IP address or Domain."); EXPECT_TRUE(wait_over()), ExpectTextEntry("8.8.8.8"),
                      ExpectMessage("Error.", "Unable to query. Please check your internet connection, and try again.",
                                    wxID_OK));
        // A single request shows that a lookup cut off by the limit isn't tried again.
        EXPECT_EQ(1u, fake.request_count());
        EXPECT_TRUE(frame->panel->IsShown());
    }
}

TEST_F(Tools, SpeedTestFailuresThatWouldLookLikeResultsEndOnOneLine) {
    fakes::SpeedtestFake::TestServer server;
    server.id = "failing";
    server.lat = "48.2082";
    server.lon = "16.3738";
    server.images = fakes::SpeedtestFake::Images::ErrorPage;
    server.upload_status = 500;
    fakes::SpeedtestFake error_pages({server});
    // Reuses the description from error_pages; fields not set again, such as the coordinates,
    // carry over.
    server.id = "portal";
    server.images = fakes::SpeedtestFake::Images::PortalPage;
    // The portal answers with status 200, so the status can't give it away; the reply has to be
    // judged by its content.
    server.upload_status = 200;
    server.uploads = fakes::SpeedtestFake::Uploads::PortalPage;
    fakes::SpeedtestFake portal({server});
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    fakes::BodyFake endless(fakes::BodyFake::Mode::Endless);
    frame->limits[tools::Service::speedtest].total_seconds = 2;
    const std::pair<const char*, std::string> cases[] = {
        {"every transfer answered with an error page", error_pages.base_url()},
        {"a captive portal answering with its own page", portal.base_url()},
        {"a configuration that trickles", trickle.base_url()},
        {"a configuration that never ends", endless.base_url()},
    };
    for (const auto& [what, base] : cases) {
        g.services.speedtest = base;
        activate("Speed Test.");
        ASSERT_TRUE(results_up(15000)) << what;
        // The whole list is compared, so a single speed figure beside the error line would fail
        // the case.
        EXPECT_EQ(std::vector<std::string>{
                      "An error occurred. Please check you are connected to the internet, and try again."},
                  shown_lines())
            << what;
        EXPECT_EQ(nullptr, frame->t1) << what;
        EXPECT_TRUE(g.share == 0) << what;
        frame->endsettings();
    }
    EXPECT_EQ(1u, trickle.request_count());  // the configuration, given up
}

TEST_F(Tools, ClosingTheWindowDuringAWaitEndsItsWorkPromptly) {
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    struct Case {
        const char* entry;
        // Points at the entry of g.services to redirect, so one loop can serve both tools.
        std::string* service;
        std::string address;
    };
    // Each close saves the settings: the file goes with the test.
    struct Remove {
        // As a destructor this also runs when an ASSERT below returns early from the test.
        ~Remove() { std::filesystem::remove(utf8::to_path(settingsfile::installed_path(appstate::home_folder()))); }
    } remove_settings;
    const Case cases[] = {
        {"What is my IP?", &g.services.echo1, trickle.base_url() + "/"},
        {"Speed Test.", &g.services.speedtest, trickle.base_url()},
    };
    for (const auto& c : cases) {
        // The first case uses the fixture's window. Closing it leaves frame null, so the second
        // case creates its own and waits for the menu to have the focus before using it.
        if (!frame) {
            reset_slots();  // the closed window's worker published into them
            frame = new Mywin(nullptr, "Tessivo Version 1.2. By Corvalen.", hooks);
            ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->menu; }));
        }
        // Limits far beyond the wait below: only the close can end the transfers in time.
        frame->limits[tools::Service::echo].total_seconds = 600;
        // The limits belong to the window, so they are set again for the one created for the
        // second case.
        frame->limits[tools::Service::speedtest].total_seconds = 600;
        *c.service = c.address;
        // Both cases share one fake, so the request has to be counted against the number before
        // this case started.
        const size_t before = trickle.request_count();
        activate(c.entry);
        // Closing earlier could hit a moment without any transfer; this makes sure a reply is
        // already on its way.
        ASSERT_TRUE(RunLoopUntil([&] { return trickle.request_count() > before && trickle.sent() > 0; }, 10000))
            << c.entry;
        frame->Close();
        // The window goes at the next idle time; ask for it rather than wait for the loop to be idle.
        ASSERT_TRUE(RunLoopUntil([&] {
            // Close() only schedules the window for deletion, and idle processing carries it out.
            // frame is checked again afterwards because it turns null once the window is gone.
            if (frame) wxTheApp->ProcessIdle();
            return !frame;
        }, 30000)) << c.entry;
        // What main() does once the window has gone; the process ends when it returns.
        auto joined = std::make_shared<std::atomic<bool>>(false);
        // join_workers() blocks until the workers are done, so it runs on its own thread while
        // this one keeps the event loop going and can notice a timeout. The thread is detached, so
        // the flag is held by a shared pointer: it must outlive the test if the join takes longer.
        std::thread([joined] {
            tesscore::join_workers();
            *joined = true;
        }).detach();
        // Far below the 600 s limits above, generous for a loaded or sanitized run.
        EXPECT_TRUE(RunLoopUntil([&] { return joined->load(); }, 30000)) << c.entry;
        // Cleared so that nothing later follows it to the window just closed.
        g.frame = nullptr;
    }
}

TEST_F(Tools, SpeedTestWithoutTheNetworkEndsOnOneLine) {
    g.services.speedtest = "https://127.0.0.1:" + std::to_string(fakes::refused_port());
    activate("Speed Test.");
    // A refused connection fails quickly, so this case needs neither a shortened limit nor a
    // longer wait.
    ASSERT_TRUE(results_up());
    EXPECT_EQ(std::vector<std::string>{"An error occurred. Please check you are connected to the internet, and try again."},
              shown_lines());
    EXPECT_EQ(nullptr, frame->t1);
    EXPECT_TRUE(g.share == 0);
}

namespace {

// Reads the file in binary mode, so its line endings reach the client as they were recorded. A
// file that can't be opened gives an empty string and no error.
std::string whois_fixture(const std::string& name) {
    std::ifstream in(std::string(TESSIVO_FIXTURES "/whois/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* const whois_prompt = "Please enter an IP address or domain name to query.";

// No RDAP service for anything, so lookups go to port 43 through the IANA fake.
class Whois : public Tools {
protected:
    // The base set-up installs its fakes first, so the whois settings made here come last and
    // aren't overwritten by it.
    void SetUp() override {
        Tools::SetUp();
        use_port43_whois(bootstrap, iana);
    }
    fakes::HttpFake bootstrap{&fakes::test_ca()};
    // The registry's handler reads this on each query, so a test changes the answer just by
    // assigning to it.
    std::string reply = whois_fixture("whois.nic.uk/uk_status_registered.txt");
    fakes::WhoisFake registry{[this](const std::string&) { return reply; }};
    // Plays the first step of a lookup: its "refer:" line sends the client on to the registry
    // fake. The address is read at query time, and registry is declared earlier, so it outlives
    // this handler.
    fakes::WhoisFake iana{[this](const std::string&) { return "refer:        " + registry.address() + "\n"; }};
};

}  // namespace

TEST_F(Whois, ALookupShowsTheFieldsThatHoldSomethingInOrder) {
    // Cancel after typing still looks the name up.
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("google.zz", wxID_CANCEL));
    ASSERT_NE(nullptr, frame->info);
    // Exactly one query reached the registry: the name as typed, ended by CR LF.
    EXPECT_EQ(std::vector<std::string>{"google.zz\r\n"}, registry.queries());
    const auto lines = shown_lines();
    // The comparison below starts at begin() + 1, which would be undefined for an empty list.
    ASSERT_FALSE(lines.empty());
    // Comparing the complete remainder checks the order too, and that no row appears for a field
    // without a value.
    EXPECT_EQ((std::vector<std::string>{
                  "Registrar: Markmonitor Inc. t/a Markmonitor [Tag = MARKMONITOR]",
                  "Referral url: http://www.markmonitor.com",
                  "Updated date: 2014-01-13 00:00:00", "Creation date: 1999-02-14 00:00:00",
                  "Expiration date: 2015-02-14 00:00:00",
                  "Name servers: ['ns1.google.com', 'ns2.google.com', 'ns3.google.com', 'ns4.google.com']",
                  "Name: Google Inc.", "Organisation: Google Inc.", "Address: 1600 Amphitheatre Parkway",
                  "City: Mountain View", "State: CA", "Zipcode: 94043", "Country: United States"}),
              std::vector<std::string>(lines.begin() + 1, lines.end()));
    EXPECT_EQ(0u, lines[0].find("Domain name: "));
    EXPECT_FALSE(frame->panel->IsShown());
    EXPECT_EQ(nullptr, frame->t1);
}

TEST_F(Whois, NothingFoundAndNoAnswerEndInTheirMessages) {
    reply = whois_fixture("whois.verisign-grs.com/com_status_available.txt");
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("u34jedzcq.zz"),
                  ExpectMessage("Error.",
                                "An error occurred while getting the info about the entered ip or domain. Please "
                                "check your typing, and try again later.",
                                wxID_OK));
    EXPECT_EQ(nullptr, frame->panel2);
    // A query that would add a line to the request is never sent.
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("google.zz\r\nhelp"),
                  ExpectMessage("Error.", "Unable to query. Please check your internet connection, and try again.",
                                wxID_OK));
    // The one query is from the first lookup above, so the entry with a line break never reached
    // the registry.
    EXPECT_EQ(1u, registry.queries().size());
    // A server that never answers ends at the client's limit.
    fakes::SilentServer silent;
    // From here on the lookups go to this server, so the registry's count above stays valid.
    g.services.whois_server = "127.0.0.1:" + std::to_string(silent.port());
    // One second keeps the wait for the silent server short.
    g.services.stall_timeout = 1;
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("google.zz"),
                  ExpectMessage("Error.", "Unable to query. Please check your internet connection, and try again.",
                                wxID_OK));
    g.services.whois_server = "127.0.0.1:" + std::to_string(fakes::refused_port());
    // Unlike the geo lookup, an empty entry doesn't stand for one's own address here; it ends in
    // the same message as the refused connection.
    for (const char* query : {"google.zz", ""}) {
        wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry(query),
                      ExpectMessage("Error.", "Unable to query. Please check your internet connection, and try again.",
                                    wxID_OK));
        EXPECT_TRUE(frame->panel->IsShown());
    }
}

TEST_F(Whois, AReplyCutOffByAResetIsNoRecord) {
    // Half a reply followed by a reset could still contain readable fields. They must not be shown
    // as if the record were complete.
    reply = reply.substr(0, reply.size() / 2);
    registry.reset = true;
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("google.zz"),
                  ExpectMessage("Error.", "Unable to query. Please check your internet connection, and try again.",
                                wxID_OK));
    EXPECT_EQ(1u, registry.queries().size());
    EXPECT_EQ(nullptr, frame->panel2);
}

TEST_F(Whois, RdapThatNeverEndsItsRepliesLeavesTimeForPortFortyThree) {
    // Every RDAP request trickles; the lookup's one budget still reaches the registry on port 43.
    fakes::BodyFake trickle(fakes::BodyFake::Mode::Trickle);
    g.services.rdap_bootstrap = trickle.base_url() + "/rdap";
    // No bootstrap from earlier tests.
    std::filesystem::remove_all(utf8::to_path(appstate::home_folder() + "/.cache/tessivo/rdap"));
    // The budget covers the whole lookup. Were RDAP allowed to use up all four seconds, no query
    // would reach the registry and the count below would be 0.
    frame->limits.whois_budget_seconds = 4;
    wxTEST_DIALOG(activate("Perform a whois lookup."); EXPECT_TRUE(wait_over()), ExpectTextEntry("google.zz"));
    EXPECT_EQ(1u, registry.queries().size());
    ASSERT_NE(nullptr, frame->info);
    EXPECT_EQ("Registrar: Markmonitor Inc. t/a Markmonitor [Tag = MARKMONITOR]", shown_lines().at(1));
}

// A lying geo service or WHOIS server: every row still shows its value, and
// no control or bidi character reaches the list or what a screen reader reads.
TEST_F(Whois, HostileTextFromAServiceIsShownHarmlessInTheRows) {
    // The raw string keeps the backslashes, so the JSON parser turns the escapes into real control
    // and bidi characters, just as it would for a live reply.
    geo.set_reply("1.2.3.4", 200,
                  R"({"status":"success","org":"\u009b31mOrg","zip":"1\b2","city":"\u001b]0;owned\u0007\u001b[2JFAKE",)"
                  R"("region":"9","regionName":"Line\r\nBreak","country":"Here","countryCode":"XX","query":"1.2.3.4",)"
                  R"("isp":"\u202Egnp.exe","lat":1.5,"lon":2.5,"timezone":"\u2066UTC\u2069","as":"AS1"})",
                  "application/json");
    // The literal is split after \x07 because "E" is a hex digit and would otherwise be read as
    // part of the escape. The three bytes at the end are U+202E, a bidi override.
    reply = "Domain Name: EVIL.ZZ\r\nRegistrar: \x1b]0;owned\x07" "Evil Inc\xE2\x80\xAE\r\n";
    const std::string fffd = "\xEF\xBF\xBD";
    // Each control character becomes one U+FFFD, so the BEL and ESC side by side in the city give
    // two. Bidi controls vanish without a mark, and CR LF becomes two blanks.
    const struct {
        const char* entry;
        std::string query, row;
    } cases[] = {
        {"Query Geo Location about an IP address or Domain.", "1.2.3.4", "City: " + fffd + "]0;owned" + fffd + fffd + "[2JFAKE"},
        {"Query Geo Location about an IP address or Domain.", "1.2.3.4", "Isp: gnp.exe"},
        {"Query Geo Location about an IP address or Domain.", "1.2.3.4", "Region name: Line  Break"},
        {"Perform a whois lookup.", "evil.zz", "Registrar: " + fffd + "]0;owned" + fffd + "Evil Inc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        wxTEST_DIALOG(activate(c.entry); EXPECT_TRUE(results_up()), ExpectTextEntry(c.query));
        ASSERT_NE(nullptr, frame->info);
        std::vector<std::string> rows = shown_lines();
#ifdef __WXGTK__
        Settle(200);
        // These are the cells as a screen reader gets them. Appended to the rows, they go through
        // the same checks below.
        const auto cells = AtkCells(FocusAccessible(frame->info));
        rows.insert(rows.end(), cells.begin(), cells.end());
#endif
        EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), c.row)) << ::testing::PrintToString(rows);
        for (const auto& row : rows) {
            EXPECT_TRUE(utf8::valid(row)) << row;
            EXPECT_FALSE(utf8::has_control(row)) << row;
            // Cleaning text that is already clean must change nothing, so any difference means a
            // character slipped through.
            EXPECT_EQ(row, text::printable(row)) << row;  // no bidi control either
        }
        frame->endsettings();
    }
}
