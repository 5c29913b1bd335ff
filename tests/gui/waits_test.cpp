// The waits for the network: geo, WHOIS and X run behind the wait screen, the
// window keeps answering, and a close during any wait ends the work at once.
#include "frame_test.h"

#include <fakes.h>
#include <settingsfile.h>
#include <tesscore.h>
#include <utf8.h>
#include <workers.h>

#include <wx/gauge.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

class Waits : public FrameTest {
protected:
    void SetUp() override {
        hooks.open_in_browser = [](const std::string&) { return true; };
        g.services.ca_bundle = fakes::test_ca().ca_cert;
        g.appkey = "consumer-key";
        g.apptoken = "consumer-secret";
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        g.appkey.clear();
        g.apptoken.clear();
        // Each close saves the settings: the file goes with the test.
        std::filesystem::remove(utf8::to_path(settingsfile::installed_path(appstate::home_folder())));
    }
    // Every limit far beyond the waits below: only the close can end the work in time.
    void no_limits() {
        g.services.connect_timeout = 600;
        g.services.stall_timeout = 600;
        for (auto s : {tools::Service::geo, tools::Service::twitter, tools::Service::rdap})
            frame->limits[s].total_seconds = 600;
        frame->limits.whois_budget_seconds = 600;
    }
    // The wait screen is up, its gauge named and focused, and the window's loop runs on.
    void expect_waiting(const char* what) {
        ASSERT_NE(nullptr, frame->progress) << what;
        EXPECT_EQ("Getting your data.", frame->progress->GetName()) << what;
        EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->progress; })) << what;
        EXPECT_TRUE(frame->dtimer->IsRunning()) << what;
        bool answered = false;
        frame->CallAfter([&answered] { answered = true; });
        EXPECT_TRUE(RunLoopUntil([&] { return answered; })) << what;
        EXPECT_NE(nullptr, frame->progress) << what << ": still waiting";
    }
    // Closes the window as the close box does and waits, as main() does, for every worker.
    void close_and_join(const char* what) {
        frame->Close();
        ASSERT_TRUE(RunLoopUntil([&] {
            if (frame) wxTheApp->ProcessIdle();
            return !frame;
        }, 10000)) << what;
        g.frame = nullptr;
        auto joined = std::make_shared<std::atomic<bool>>(false);
        std::thread([joined] {
            tesscore::join_workers();
            *joined = true;
        }).detach();
        // Far below the 600 s limits, generous for a loaded or sanitized run.
        EXPECT_TRUE(RunLoopUntil([&] { return joined->load(); }, 30000)) << what;
        const auto saved = utf8::to_path(settingsfile::installed_path(appstate::home_folder()));
        EXPECT_TRUE(std::filesystem::exists(saved)) << what;
    }
    void new_frame() {
        reset_slots();
        frame = new Mywin(nullptr, "Tessivo Version 1.2. By Corvalen.", hooks);
        ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == frame->menu; }));
    }

    ServicesKept kept;
};

}  // namespace

TEST_F(Waits, SilentServicesKeepTheWaitScreenUpAndACloseEndsTheirWork) {
    fakes::SilentServer silent;
    const std::string plain = "http://127.0.0.1:" + std::to_string(silent.port());
    const std::string tls = "https://127.0.0.1:" + std::to_string(silent.port());
    struct Case {
        const char* what;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"geo",
         [&] {
             g.services.geo = plain;
             wxTEST_DIALOG(activate("Query Geo Location about an IP address or Domain."), ExpectTextEntry("8.8.8.8"));
         }},
        {"WHOIS",
         [&] {
             g.services.rdap_bootstrap = tls + "/rdap";
             g.services.whois_server = "127.0.0.1:" + std::to_string(silent.port());
             g.services.whois_private = true;
             wxTEST_DIALOG(activate("Perform a whois lookup."), ExpectTextEntry("example.zz"));
         }},
        {"X authorisation",
         [&] {
             g.services.twitter_api = tls;
             frame->settings();
             click("Authorise to twitter.");
         }},
        {"X share",
         [&] {
             g.services.twitter_api = tls;
             g.userkey = "token";
             g.usertoken = "secret";
             g.share.store("I just pinged example.org");
             frame->panel->Hide();
             frame->show_data({"Attempt 1: 3.5 MS"});
             click("Share.");
             // The post has its tokens; without them the closing save needs no keyring.
             g.userkey = 0;
             g.usertoken = 0;
         }},
    };
    for (const auto& c : cases) {
        if (!frame) new_frame();
        no_limits();
        const int before = silent.accepted();
        c.start();  // returns at once: nothing waits on the window's thread
        expect_waiting(c.what);
        EXPECT_TRUE(RunLoopUntil([&] { return silent.accepted() > before; }, 10000)) << c.what;
        close_and_join(c.what);
    }
}

TEST_F(Waits, AWaitEndsBackOnTheScreenItStartedFromWithItsKeys) {
    fakes::BodyFake slow(fakes::BodyFake::Mode::Trickle);
    g.services.twitter_api = slow.base_url();
    frame->limits[tools::Service::twitter].total_seconds = 1;
    g.userkey = "token";
    g.usertoken = "secret";
    g.share.store("I just pinged example.org");
    frame->panel->Hide();
    frame->show_data({"Attempt 1: 3.5 MS"});
    wxPanel* results = frame->panel2;
    const wxAcceleratorTable* keys = frame->GetAcceleratorTable();
    ASSERT_TRUE(keys && keys->IsOk());
    button("Share.")->SetFocus();
    wxTEST_DIALOG(click("Share."); expect_waiting("share");
                  // The results screen's shortcuts do not reach it while it is hidden.
                  EXPECT_FALSE(frame->GetAcceleratorTable()->IsOk()); EXPECT_TRUE(wait_over()),
                  ExpectMessage("Error.",
                                "An error occurred while trying to share. Please make sure you are authorised in "
                                "settings.",
                                wxID_OK));
    EXPECT_EQ(results, frame->panel2);
    EXPECT_TRUE(results->IsShown());
    EXPECT_TRUE(frame->GetAcceleratorTable()->IsOk());
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == button("Share."); }));
}

TEST_F(Waits, AWorkerThatFailsUnexpectedlyEndsItsWaitWithAMessage) {
    // Behind the wait screen of a lookup: a message, and the menu again.
    wxTEST_DIALOG(frame->offthread([]() -> std::function<void()> { throw std::runtime_error("no such state"); });
                  EXPECT_TRUE(wait_over()),
                  ExpectMessage("Error.", tesscore::unexpected_failure, wxID_OK));
    EXPECT_TRUE(back_on_menu());
    EXPECT_EQ(nullptr, frame->panel2);

    // Behind the wait screen of the exchange slots: the line as the result.
    tesscore::start_worker([] { throw std::logic_error("no such state"); });
    frame->waitforinfo();
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }, 5000));
    ASSERT_EQ(1, frame->info->row_count());
    EXPECT_EQ(tesscore::unexpected_failure, frame->info->row_text(0));

}

// With a name server that never answers (tests/in_namespace.sh), a ping's lookup
// ends at its limit with four failed rows, and a close ends it at once.
TEST_F(Waits, APingWhoseNameNeverResolves) {
    if (!std::getenv("TESSIVO_OWN_NAMESPACE")) GTEST_SKIP() << "needs a namespace of its own (tests/in_namespace.sh)";
    const auto dns = sock::open(AF_INET, SOCK_DGRAM);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    ASSERT_EQ(0, ::bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a));
    const char* const host = "tessivo-never-answered.example";

    g.services.connect_timeout = 1;
    wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry(host));
    ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }, 30000));
    ASSERT_EQ(4, frame->info->row_count());
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ("Attempt " + std::to_string(i + 1) + ": failed.", frame->info->row_text(i).utf8_string());
    frame->endsettings();

    no_limits();
    wxTEST_DIALOG(activate("Ping a Server."), ExpectTextEntry(host));
    Settle(300);
    EXPECT_NE(nullptr, frame->progress);
    close_and_join("ping");
    sock::close(dns);
}
