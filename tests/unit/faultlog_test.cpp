/*
 * Checks that error records end up in a reporter's log as text plus JSON, and that the log travels
 * as a form to an HTTPS endpoint. The tests build a faultlog first and then log through spdlog's
 * free functions, so records reach reporter.log by way of spdlog's default logger. The Capture
 * tests read that log line by line and post nothing. The Post tests send it to fake servers and
 * compare the received form with the log.
 */
#include <faultlog.h>
#include <fakes.h>
#include <utf8.h>

#include "trusting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <sstream>
#include <thread>

namespace {

// std::getline drops the line ends and adds no entry after a final newline, so two records of one
// text line and one JSON line give exactly four entries.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST(Capture, OnlyErrorAndAboveAreKeptAsTextThenJson) {
    faultlog reporter("https://127.0.0.1:1/logerrors.php", "Tessivo", "1.2");
    spdlog::debug("debug record");
    spdlog::info("info record");
    spdlog::warn("warning record");
    EXPECT_EQ("", reporter.log->str());

    spdlog::error("Error");
    spdlog::critical("disk on fire");
    const auto lines = lines_of(reporter.log->str());
    // ASSERT, not EXPECT: the lines are indexed below, and a shorter list would be read out of
    // range.
    ASSERT_EQ(4u, lines.size()) << reporter.log->str();
    EXPECT_EQ("ERROR:root:Error", lines[0]);
    const auto j = nlohmann::json::parse(lines[1]);
    EXPECT_EQ("Error", j["message"]);
    EXPECT_FALSE(j.contains("exc_info"));
    EXPECT_EQ("CRITICAL:root:disk on fire", lines[2]);
    EXPECT_EQ("disk on fire", nlohmann::json::parse(lines[3])["message"]);
}

TEST(Capture, FailureDetailsFollowTheTextLineAndGoIntoTheJson) {
    faultlog reporter("https://127.0.0.1:1/logerrors.php", "Tessivo", "1.2");
    std::string details;
    try {
        try {
            throw std::out_of_range("row 9 of 7");
        } catch (...) {
            // Keeps the out_of_range as the nested cause, so the description made in the outer
            // handler has two levels to report.
            std::throw_with_nested(std::runtime_error("building the menu"));
        }
    } catch (...) {
        // Has to run inside the handler: outside it there is no current exception to describe.
        details = "  in start-up\n" + faultpost::describe_current_exception();
    }
    faultpost::log_error("Error", details);
    const auto lines = lines_of(reporter.log->str());
    // How many lines the details take is left open, so only the first two are checked by index and
    // the JSON is taken from the end.
    ASSERT_GE(lines.size(), 5u) << reporter.log->str();
    EXPECT_EQ("ERROR:root:Error", lines[0]);
    EXPECT_EQ("Traceback:", lines[1]);
    EXPECT_NE(std::string::npos, reporter.log->str().find("runtime_error: building the menu"));
    EXPECT_NE(std::string::npos, reporter.log->str().find("std::out_of_range: row 9 of 7"));
    const auto j = nlohmann::json::parse(lines.back());
    EXPECT_EQ("Error", j["message"]);
    EXPECT_NE(std::string::npos, j["exc_info"].get<std::string>().find("std::out_of_range: row 9 of 7"));
}

TEST(Capture, RecordsFromManyThreadsStayWhole) {
    faultlog reporter("https://127.0.0.1:1/logerrors.php", "Tessivo", "1.2");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) spdlog::error("thread {} record {} {}", t, i, std::string(50, 'x'));
        });
    for (auto& t : threads) t.join();
    const auto lines = lines_of(reporter.log->str());
    // 4 threads x 200 records x 2 lines each.
    ASSERT_EQ(1600u, lines.size());
    for (const auto& l : lines) {
        // With position 0, rfind matches only at the start of the line. Whatever is not a text
        // line must parse as JSON, so a record cut by another thread shows up here.
        if (l.rfind("ERROR:root:thread ", 0) == 0) continue;
        EXPECT_TRUE(nlohmann::json::accept(l)) << l;
    }
}

// Gives each test a fresh working folder, because the Path field of the report is compared with
// it.
class Post : public ::testing::Test {
protected:
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        work = fakes::make_temp_dir("tessivo-cwd");
        std::filesystem::current_path(utf8::to_path(work));
    }
    void TearDown() override {
        // Leaves the folder before deleting it: Windows does not remove a process's current
        // folder, and later tests need a valid one.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(utf8::to_path(work));
    }
    std::filesystem::path old_cwd;
    std::string work;
};

TEST_F(Post, SendsNameVersionLogAndTheWorkingFolder) {
    fakes::ErrorReportFake endpoint;
    faultlog reporter(endpoint.base_url() + "/logerrors.php", "Tessivo", "1.2");
    reporter.transport = trusting();
    reporter.post();  // nothing logged yet: an empty Log
    spdlog::error("Error");
    reporter.post();
    const auto reqs = endpoint.requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ("POST", reqs[0].method);
    EXPECT_EQ("application/x-www-form-urlencoded", reqs[0].content_type);
    const fakes::Form first = fakes::decode_form(reqs[0].body);
    // The form is a list of pairs, so the comparison covers the order of the fields too; Log is
    // third, hence second[2] below.
    const fakes::Form expected_first = {{"Name", "Tessivo"}, {"Version", "1.2"}, {"Log", ""}, {"Path", work}};
    EXPECT_EQ(expected_first, first);
    const fakes::Form second = fakes::decode_form(reqs[1].body);
    ASSERT_EQ(4u, second.size());
    EXPECT_EQ(reporter.log->str(), second[2].second);
    EXPECT_EQ(0u, second[2].second.rfind("ERROR:root:Error\n{", 0));
}

TEST_F(Post, NeverFailsVisiblyWhateverTheEndpointDoes) {
    fakes::ErrorReportFake failing;
    failing.status = 500;
    fakes::ErrorReportFake stranger(&fakes::stranger_ca());
    fakes::SilentServer silent;
    const std::string urls[] = {
        failing.base_url() + "/logerrors.php",
        stranger.base_url() + "/logerrors.php",
        "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/logerrors.php",
        "https://127.0.0.1:" + std::to_string(silent.port()) + "/logerrors.php",
        "https://no-such-host.invalid/logerrors.php",
        "not a url at all",
    };
    for (const auto& url : urls) {
        faultlog reporter(url, "Tessivo", "1.2");
        reporter.transport = trusting();
        spdlog::error("Error");
        EXPECT_NO_THROW(reporter.post()) << url;
    }
    // One request in total: a reply of 500 is not followed by a retry.
    EXPECT_EQ(1u, failing.request_count());
    EXPECT_EQ(0u, stranger.request_count());  // the handshake failed: nothing was sent
}
