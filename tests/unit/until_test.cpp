#include <until.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using until::Clock;
using until::Outcome;

// How much later than its moment a wait may end, on a busy machine.
constexpr auto slack = 300ms;
// Work that nothing ends is let go after this, so that a broken wait fails the test instead of hanging it.
constexpr auto never = 10s;

// What the test sees of one work, shared with the thread that runs it.
struct Probe {
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};  // a work that heeds nothing ends now
    std::atomic<bool> saw_abandoned{false};
    std::atomic<int> ended{0};
    std::atomic<int> freed{0};  // values (or exceptions) destroyed: the state let go of them
};

// What a work gives back. Only the last owner counts as freeing it, so that a
// value left in an abandoned state counts once that state is gone.
struct Token {
    std::shared_ptr<Probe> probe;
    int id = 0;
    Token(std::shared_ptr<Probe> p, int i) : probe(std::move(p)), id(i) {}
    Token(Token&& o) noexcept : probe(std::move(o.probe)), id(o.id) {}
    Token& operator=(Token&&) = delete;
    ~Token() {
        if (probe) ++probe->freed;
    }
};

struct Thrown : std::runtime_error {
    Token token;
    Thrown(Token t) : std::runtime_error("work failed"), token(std::move(t)) {}
};

template <class Pred>
bool within(std::chrono::milliseconds limit, Pred pred) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

enum class Work {
    quick,  // returns after 50 ms
    heeds,  // runs until it is abandoned, as a transfer handed the flag as its cancel
    deaf,   // runs until the test lets it go, as a name lookup that never ends
};

}  // namespace

TEST(Until, TheWaitEndsWithTheWorkTheDeadlineOrTheCancelWhicheverComesFirst) {
    constexpr int none = -1, unset = -2;
    struct Case {
        const char* what;
        Work work;
        bool throws;
        int deadline_ms;  // from the call; none: forever, 0: already passed
        int cancel_ms;    // when the flag is set; none: no flag at all, unset: one never set, 0: before the call
        Outcome outcome;
        int ends_ms;  // when the call should return
        bool starts;
    };
    const Case cases[] = {
        {"quick work, far deadline", Work::quick, false, 10000, none, Outcome::done, 50, true},
        {"quick work, no deadline, a flag never set", Work::quick, false, none, unset, Outcome::done, 50, true},
        {"quick work that throws", Work::quick, true, 10000, none, Outcome::done, 50, true},
        {"quick work, deadline before it ends", Work::quick, false, 20, none, Outcome::timed_out, 20, true},
        {"heeding work, deadline", Work::heeds, false, 300, none, Outcome::timed_out, 300, true},
        {"deaf work, deadline", Work::deaf, false, 300, none, Outcome::timed_out, 300, true},
        {"deaf work, cancel during", Work::deaf, false, 10000, 150, Outcome::cancelled, 150, true},
        {"heeding work, cancel before the deadline", Work::heeds, false, 600, 150, Outcome::cancelled, 150, true},
        {"heeding work, deadline before the cancel", Work::heeds, false, 150, 600, Outcome::timed_out, 150, true},
        {"heeding work that throws once abandoned", Work::heeds, true, 150, none, Outcome::timed_out, 150, true},
        {"cancel before the call", Work::quick, false, 10000, 0, Outcome::cancelled, 0, false},
        {"deadline already passed", Work::quick, false, 0, none, Outcome::timed_out, 0, false},
    };
    for (int id = 0; id < static_cast<int>(std::size(cases)); ++id) {
        const Case& c = cases[id];
        SCOPED_TRACE(c.what);
        auto probe = std::make_shared<Probe>();
        std::atomic<bool> flag{c.cancel_ms == 0};
        const std::atomic<bool>* cancel = c.cancel_ms == none ? nullptr : &flag;
        const auto begun = Clock::now();
        const auto deadline = c.deadline_ms == none ? until::forever : begun + std::chrono::milliseconds(c.deadline_ms);
        std::thread canceller;
        if (c.cancel_ms > 0)
            canceller = std::thread([&flag, at = begun + std::chrono::milliseconds(c.cancel_ms)] {
                std::this_thread::sleep_until(at);
                flag = true;
            });
        // Owns its own share of the probe: it may outlive this iteration's wait.
        auto work = [probe, id, kind = c.work, throws = c.throws](const std::atomic<bool>& abandoned) {
            probe->started = true;
            const auto since = Clock::now();
            const auto over = [&] {
                switch (kind) {
                case Work::quick: return Clock::now() - since >= 50ms;
                case Work::heeds: return abandoned.load() || Clock::now() - since >= never;
                case Work::deaf: return probe->released.load() || Clock::now() - since >= never;
                }
                return true;
            };
            while (!over()) std::this_thread::sleep_for(2ms);
            probe->saw_abandoned = abandoned.load();
            ++probe->ended;
            if (throws) throw Thrown(Token(probe, id));
            return Token(probe, id);
        };
        std::optional<Outcome> outcome;
        bool rethrown = false;
        try {
            auto got = until::run(deadline, cancel, std::move(work));
            outcome = got.outcome;
            EXPECT_EQ(got.outcome == Outcome::done, got.value.has_value());
            if (got.value) {
                EXPECT_EQ(id, got.value->id);
            }
        } catch (const Thrown& e) {
            rethrown = true;
            outcome = Outcome::done;
            EXPECT_EQ(id, e.token.id);
        }
        const auto took = Clock::now() - begun;
        if (canceller.joinable()) canceller.join();
        // Not started, the work was dropped with its share of the probe.
        if (!c.starts) {
            EXPECT_EQ(1, probe.use_count());
        }

        EXPECT_EQ(c.outcome, outcome);
        EXPECT_EQ(c.throws && c.outcome == Outcome::done, rethrown);
        EXPECT_GE(took, std::chrono::milliseconds(c.ends_ms));
        EXPECT_LT(took, std::chrono::milliseconds(c.ends_ms) + slack);

        // Given up on, the work goes on alone and is told so; its state (and
        // what it returned into it) is freed once it has ended.
        probe->released = true;
        const int runs = c.starts ? 1 : 0;
        ASSERT_TRUE(within(never, [&] {
            return probe->ended == runs && probe->freed == runs && probe.use_count() == 1;
        })) << "ended " << probe->ended << ", freed " << probe->freed;
        EXPECT_EQ(c.starts, probe->started.load());
        if (c.starts) {
            EXPECT_EQ(c.outcome != Outcome::done, probe->saw_abandoned.load());
        }
    }
}

// Work that outlives its caller reads only what it owns: here the caller's
// frame, its cancel flag and its result are long gone when the work ends.
TEST(Until, WorkLeftRunningEndsAloneAfterItsCallerReturned) {
    auto probe = std::make_shared<Probe>();
    constexpr int calls = 5;
    for (int i = 0; i < calls; ++i) {
        std::atomic<bool> cancel{false};
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(10ms);
            cancel = true;
        });
        const auto begun = Clock::now();
        const auto got = until::run(Clock::now() + 2s, &cancel, [probe, i](const std::atomic<bool>&) {
            while (!probe->released) std::this_thread::sleep_for(1ms);
            ++probe->ended;
            return Token(probe, i);
        });
        EXPECT_LT(Clock::now() - begun, 10ms + slack);
        canceller.join();
        EXPECT_EQ(Outcome::cancelled, got.outcome);
    }
    EXPECT_EQ(0, probe->ended);
    probe->released = true;
    EXPECT_TRUE(within(never, [&] {
        return probe->ended == calls && probe->freed == calls && probe.use_count() == 1;
    })) << "ended " << probe->ended << ", freed " << probe->freed;
}

// The state on its own, as a worker that runs beside its caller uses it: each
// side is woken by the other's change, and the work is marked done once it returns.
TEST(Until, AStateWakesEachSideOnTheOthersChangeAndMarksTheWorkDone) {
    struct Exchange : until::State {
        int sent = 0, seen = 0;
    };
    auto state = std::make_shared<Exchange>();
    until::start(state, [](Exchange& s) {
        std::unique_lock lock(s.mutex);
        for (int i = 1; i <= 3; ++i) {
            s.sent = i;
            s.notify();
            s.wait_until(lock, until::forever, nullptr, [&] { return s.seen >= i; });
        }
    });
    std::unique_lock lock(state->mutex);
    for (int want = 1; want <= 3; ++want) {
        EXPECT_EQ(Outcome::done,
                  state->wait_until(lock, Clock::now() + 5s, nullptr, [&] { return state->sent >= want; }));
        EXPECT_EQ(want, state->sent);
        EXPECT_FALSE(state->done);
        state->seen = want;
        state->notify();
    }
    EXPECT_EQ(Outcome::done, state->wait_until(lock, Clock::now() + 5s, nullptr, [&] { return state->done; }));
    // A wait for what never comes still ends at its deadline or cancel.
    const auto begun = Clock::now();
    EXPECT_EQ(Outcome::timed_out, state->wait_until(lock, begun + 100ms, nullptr, [] { return false; }));
    EXPECT_GE(Clock::now() - begun, 100ms);
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(Outcome::cancelled, state->wait_until(lock, until::forever, &cancelled, [] { return false; }));
    EXPECT_EQ(Outcome::done, state->wait_until(lock, until::forever, &cancelled, [] { return true; }));
}
