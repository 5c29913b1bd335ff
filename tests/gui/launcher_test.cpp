/*
 * Runs the program's start-up under launcher::guarded and checks what is left afterwards: the exit
 * status, the windows, the log and the requests that reached a local endpoint. A failed start is
 * made by a hook that throws inside tesscore::main, and the test answers the message box that
 * follows. The fixture gives each test its own working folder and reporter, so the requests and
 * log text belong to that test.
 */
#include "pseudo.h"
#include "wx_gtest.h"

#include <appstate.h>
#include <fakes.h>
#include <faultlog.h>
#include <guard.h>
#include <mywin.h>
#include <tesscore.h>
#include <utf8.h>
#include <workers.h>

#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        work = fakes::make_temp_dir("tessivo-launch");
        std::filesystem::current_path(utf8::to_path(work));
        reporter.transport.ca_bundle = fakes::test_ca().ca_cert;
        reporter.transport.connect_timeout = 3;
        reporter.transport.stall_timeout = 3;
    }
    void TearDown() override {
        // Leave the folder before deleting it: Windows refuses to remove a process's current
        // folder.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(utf8::to_path(work));
    }
    // A start-up failure while the main menu is built.
    static void failing_start() {
        tesscore::Hooks hooks;
        hooks.on_menu_build = [] { throw std::runtime_error("menu could not be built"); };
        tesscore::main(hooks);
    }

    std::filesystem::path old_cwd;
    std::string work;
    // Must stay declared before reporter, whose initialiser asks it for its base URL.
    fakes::ErrorReportFake endpoint;
    faultlog reporter{endpoint.base_url() + "/logerrors.php", "Tessivo", "1.2"};
};

}  // namespace

TEST_F(Launcher, AStartUpFailureApologisesAndYesSendsOneReport) {
    int rc = -1;
    wxTEST_DIALOG(rc = launcher::guarded(reporter, failing_start),
                  ExpectMessage("Oops.", launcher::apology, wxID_YES));
    EXPECT_EQ(1, rc);
    // The frame already exists when the menu hook throws, so the failure has to take the
    // half-built window down too.
    EXPECT_EQ(nullptr, g.frame);
    EXPECT_TRUE(wxTopLevelWindows.empty());

    const auto reqs = endpoint.requests();
    ASSERT_EQ(1u, reqs.size());
    const auto form = fakes::decode_form(reqs[0].body);
    // Fields are compared by position, so their order is checked as well as their values.
    ASSERT_EQ(4u, form.size());
    EXPECT_EQ((std::pair<std::string, std::string>("Name", "Tessivo")), form[0]);
    EXPECT_EQ((std::pair<std::string, std::string>("Version", "1.2")), form[1]);
    EXPECT_EQ("Log", form[2].first);
    EXPECT_EQ(0u, form[2].second.find("ERROR:root:Error\nTraceback:\n")) << form[2].second;
    EXPECT_NE(std::string::npos, form[2].second.find("std::runtime_error: menu could not be built"));
    EXPECT_NE(std::string::npos, form[2].second.find("\n{\"exc_info\":"));  // then the JSON line
    EXPECT_EQ((std::pair<std::string, std::string>("Path", work)), form[3]);
}

TEST_F(Launcher, NoSendsNothing) {
    int rc = -1;
    wxTEST_DIALOG(rc = launcher::guarded(reporter, failing_start),
                  ExpectMessage("Oops.", launcher::apology, wxID_NO));
    EXPECT_EQ(1, rc);
    EXPECT_EQ(0u, endpoint.request_count());
    // Declining the report does not lose the failure: it is still in the log.
    EXPECT_NE(std::string::npos, reporter.log->str().find("ERROR:root:Error"));
}

TEST_F(Launcher, TheTitleAndTheApologyAreInTheUsersLanguage) {
    InPseudoLanguage language;
    std::string title;
    int rc = -1;
    wxTEST_DIALOG(rc = launcher::guarded(reporter,
                                         [&title] {
                                             tesscore::Hooks hooks;
                                             hooks.on_menu_build = [&title] {
                                                 // Read here, while the window exists: g.frame is
                                                 // null once a failed start has ended.
                                                 title = g.frame->GetTitle().utf8_string();
                                                 throw std::runtime_error("menu could not be built");
                                             };
                                             tesscore::main(hooks);
                                         }),
                  ExpectTranslatedMessage(wxID_NO));
    EXPECT_EQ(1, rc);
    EXPECT_EQ(0u, endpoint.request_count());
    // The version in it is the build's, whatever its letters.
    const size_t version = title.find(g.version);
    ASSERT_NE(std::string::npos, version) << title;
    // InPseudo rejects two plain letters in a row. A version such as 1.2beta would trip it with
    // "beta", so the version is cut out first.
    EXPECT_TRUE(InPseudo(title.erase(version, g.version.size())));
}

TEST_F(Launcher, AnUnreachableEndpointStillEndsQuietlyWithStatusOne) {
    fakes::SilentServer silent;
    // Yes is answered below, so a send to this address is tried; its failure must neither change
    // the status nor bring up a second dialog.
    reporter.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/logerrors.php";
    reporter.transport.connect_timeout = 1;
    int rc = -1;
    wxTEST_DIALOG(rc = launcher::guarded(reporter, failing_start),
                  ExpectMessage("Oops.", launcher::apology, wxID_YES));
    EXPECT_EQ(1, rc);
}

TEST_F(Launcher, ANormalCloseShowsNoDialogAndWaitsForWorkers) {
    std::atomic<bool> worker_done{false};
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The worker sleeps 300 ms and the window is closed right after it starts, so worker_done
        // is true below only if guarded returned after the worker had finished.
        tesscore::start_worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            worker_done = true;
        });
        static_cast<Mywin*>(g.frame)->closeme();
    });
    // No event loop runs yet: the timer fires once tesscore::main runs one.
    closer.StartOnce(300);
    // Any dialog here is unexpected and fails the test.
    const int rc = launcher::guarded(reporter, [] { tesscore::main(); });
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(worker_done);
    EXPECT_EQ(nullptr, g.frame);
    EXPECT_EQ(0u, endpoint.request_count());
    EXPECT_EQ("", reporter.log->str());
}
