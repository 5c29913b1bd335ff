// Work on a thread of its own, waited for until a deadline or a cancel: for
// calls that bound neither themselves (the system's name lookup) nor how long
// they may hold a caller that must answer, whatever the network does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace until {

using Clock = std::chrono::steady_clock;

// No deadline: only the work or a cancel ends the wait.
inline constexpr Clock::time_point forever = Clock::time_point::max();

// Nothing wakes a waiter when a cancel flag is set: it looks again this often.
inline constexpr std::chrono::milliseconds cancel_slice{100};

enum class Outcome { done, timed_out, cancelled };

// What a caller and a worker thread share. Each holds its own share, so the
// caller may stop waiting and return while the work goes on; whichever lets go
// last frees it.
class State {
public:
    // Guards `done` and whatever a derived state adds for both sides.
    mutable std::mutex mutex;
    // Set by a caller that stops waiting; the work hands it on to a transfer
    // as its cancel flag, or looks at it itself.
    std::atomic<bool> abandoned{false};
    // The work has returned (under mutex).
    bool done = false;

    // After a change made under mutex.
    void notify() { changed_.notify_all(); }

    // With lock held on mutex: until ready() holds, the deadline passes or
    // *cancel is set, in that order of precedence: an answer that is there is
    // taken even when the caller has just given up on it.
    template <class Ready>
    Outcome wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                       const std::atomic<bool>* cancel, Ready ready) {
        for (;;) {
            if (ready()) return Outcome::done;
            if (cancel && cancel->load()) return Outcome::cancelled;
            const auto now = Clock::now();
            if (now >= deadline) return Outcome::timed_out;
            auto wake = deadline;
            if (cancel && deadline - now > cancel_slice) wake = now + cancel_slice;
            if (wake == forever)
                changed_.wait(lock);
            else
                changed_.wait_until(lock, wake);
        }
    }

private:
    std::condition_variable changed_;
};

// Runs work(*state) on a thread of its own, which holds a share of the state,
// then marks it done and wakes its waiters. Returns at once. The work may not
// throw: nobody is left to catch it (run() hands it on).
template <class S, class Work>
void start(std::shared_ptr<S> state, Work work) {
    static_assert(std::is_base_of_v<State, S>);
    std::thread([state = std::move(state), work = std::move(work)]() mutable {
        work(*state);
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->notify();
    }).detach();
}

template <class T>
struct Result {
    Outcome outcome = Outcome::timed_out;
    std::optional<T> value;  // when done
};

// Runs work(abandoned) on a thread of its own and waits for what it returns
// until the deadline or until *cancel is set. The work must own everything it
// reads: given up on, it is left to end alone, the flag it was handed is set,
// and what it returns (or throws) is dropped. What it throws in time is thrown
// here. Work whose wait is over before it begins is not started at all.
template <class Work>
auto run(Clock::time_point deadline, const std::atomic<bool>* cancel, Work work)
    -> Result<std::invoke_result_t<Work&, const std::atomic<bool>&>> {
    using T = std::invoke_result_t<Work&, const std::atomic<bool>&>;
    struct Slot : State {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    Result<T> out;
    if (cancel && cancel->load()) {
        out.outcome = Outcome::cancelled;
        return out;
    }
    if (Clock::now() >= deadline) return out;
    auto slot = std::make_shared<Slot>();
    start(slot, [work = std::move(work)](Slot& s) mutable {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            value.emplace(work(std::as_const(s.abandoned)));
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(s.mutex);
        if (value) s.value.emplace(std::move(*value));
        s.failure = std::move(failure);
    });
    std::unique_lock lock(slot->mutex);
    out.outcome = slot->wait_until(lock, deadline, cancel, [&] { return slot->done; });
    if (out.outcome != Outcome::done) {
        slot->abandoned = true;
        return out;
    }
    if (slot->failure) std::rethrow_exception(slot->failure);
    out.value.emplace(std::move(*slot->value));
    return out;
}

}  // namespace until
