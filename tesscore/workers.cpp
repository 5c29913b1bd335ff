#include "workers.h"

#include <appstate.h>
#include <faultlog.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <tr.h>  // last: its _() is a macro

namespace tesscore {

namespace {

struct Worker {
    std::thread thread;
    // Shared with the thread's lambda, so the flag stays valid when the Worker is moved into the
    // list.
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

std::mutex workers_mutex;

// Joins what is left at process exit, should nobody have called join_workers().
struct WorkerList : std::list<Worker> {
    ~WorkerList() {
        for (auto& w : *this)
            if (w.thread.joinable()) w.thread.join();
    }
};
WorkerList workers;

}  // namespace

const char* const unexpected_failure = N_("An unexpected error stopped this task. Please try again.");

// From a worker's thread: the program's own lookup, not wx's, is safe there.
void publish_unexpected_failure() { g.showinfo.store(appstate::Lines{_(unexpected_failure)}); }

void start_worker(std::function<void()> body, std::function<void()> failed) {
    std::lock_guard lock(workers_mutex);
    // Reap the finished ones so the list stays short in a long session.
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
    Worker w;
    w.thread = std::thread([body = std::move(body), failed = std::move(failed), done = w.done] {
        try {
            body();
        } catch (...) {
            faultpost::log_error("Failure in a worker thread", faultpost::describe_current_exception());
            try {
                if (failed) failed();
            } catch (...) {
                faultpost::log_error("Failure in a worker thread's report of a failure",
                                     faultpost::describe_current_exception());
            }
        }
        // Set last, on success and failure alike, so the join while reaping has next to nothing to
        // wait for.
        done->store(true);
    });
    workers.push_back(std::move(w));
}

void join_workers() {
    WorkerList running;
    {
        std::lock_guard lock(workers_mutex);
        // Emptying the list under the lock lets the joins run without it; a worker calling
        // start_worker would otherwise deadlock.
        running.swap(workers);
    }
    for (auto& w : running) w.thread.join();
}

}  // namespace tesscore
