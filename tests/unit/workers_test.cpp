// The hand-over from a worker thread to the GUI thread through the exchange
// slots, as every task does it. Run under ThreadSanitizer in CI.
#include <appstate.h>
#include <workers.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <stdexcept>
#include <string>

using appstate::g;

TEST(Workers, APublishedResultCarriesEverythingWrittenBeforeIt) {
    for (int round = 0; round < 50; ++round) {
        // Plain memory the worker fills before publishing; the reader may look
        // at it only because it has seen the published result.
        std::string detail;
        tesscore::start_worker([&detail, round] {
            for (int p = 25; p <= 100; p += 25) g.message.store(p);
            detail = "round " + std::to_string(round);
            g.summary.store(appstate::Lines{detail});
            g.showinfo.store(appstate::Lines{"line"});
        });
        appstate::Value got;
        while ((got = g.showinfo.take()) == 0) {
        }
        EXPECT_EQ("round " + std::to_string(round), detail);
        EXPECT_EQ(appstate::Lines{detail}, g.summary.take().lines());
        EXPECT_EQ(appstate::Lines{"line"}, got.lines());
        g.message.store(0);
    }
    tesscore::join_workers();
}

TEST(Workers, AFailingWorkerIsJoinedAndOthersGoOn) {
    // The program has its log before any worker starts; spdlog's registry is
    // built on first use, out of ThreadSanitizer's sight.
    spdlog::default_logger();
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i)
        tesscore::start_worker([&finished, i] {
            if (i % 2) throw std::runtime_error("worker broke");
            ++finished;
        });
    tesscore::join_workers();
    EXPECT_EQ(4, finished.load());
    // Each failure published the one line that ends a wait screen.
    EXPECT_EQ(appstate::Lines{tesscore::unexpected_failure}, g.showinfo.take().lines());

    // A task with a poll of its own publishes its own way.
    std::atomic<int> reported{0};
    tesscore::start_worker([] { throw std::logic_error("no such state"); }, [&reported] { ++reported; });
    tesscore::join_workers();
    EXPECT_EQ(1, reported.load());
    EXPECT_TRUE(g.showinfo.take() == 0);
}
