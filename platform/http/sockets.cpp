/*
 * Puts Winsock and POSIX sockets behind one set of calls and adds a name lookup that its caller
 * can abandon. A non-blocking connect goes through open, set_nonblocking, the caller's own
 * connect, connect_in_progress, wait for writing and connect_result. The error checks read the
 * system's last error, so they must come straight after the call that failed. resolve shares a
 * Pending with a detached thread, and whichever lets go last frees it.
 */
#ifdef _WIN32
// SIO_TCP_INFO is declared for Windows 10 1703 and later; older ones refuse the call.
#define NTDDI_VERSION 0x0A000003
#endif
#include "sockets.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <mstcpip.h>
#include <mutex>
#else
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace sock {

#ifdef _WIN32

void start() {
    // Tests and the program alike may reach a socket before anything else starts Winsock.
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

socket_t open(int family, int type) {
    start();
    return ::socket(family, type, 0);
}

void close(socket_t s) { ::closesocket(s); }

void set_nonblocking(socket_t s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

bool connect_in_progress() { return WSAGetLastError() == WSAEWOULDBLOCK; }

bool try_again() {
    const int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

int wait(socket_t s, bool for_write, int timeout_ms) {
    // select rather than WSAPoll: older WSAPoll never reports a refused connect
    // and would sit out the whole limit.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    // Winsock reports a failed connect in this set, not in the writable one; without it a refusal
    // would look like time running out.
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int rc = ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &tv);
    if (rc == SOCKET_ERROR) return -1;
    return rc > 0 ? 1 : 0;
}

int last_error() { return WSAGetLastError(); }

long long unacknowledged(socket_t s) {
    DWORD version = 0, got = 0;
    TCP_INFO_v0 info{};
    if (::WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &got, nullptr, nullptr) != 0 ||
        got < sizeof info)
        return -1;
    return info.BytesInFlight;
}

#else

void start() {}

socket_t open(int family, int type) { return ::socket(family, type, 0); }

void close(socket_t s) { ::close(s); }

// The current flags are read first so that adding O_NONBLOCK leaves the others set.
void set_nonblocking(socket_t s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

bool connect_in_progress() { return errno == EINPROGRESS; }

bool try_again() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

int wait(socket_t s, bool for_write, int timeout_ms) {
    pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int rc = ::poll(&p, 1, timeout_ms);
    // A signal ends the wait early and counts as time up, so 0 may come before timeout_ms has
    // passed.
    if (rc < 0) return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

int last_error() { return errno; }

long long unacknowledged(socket_t s) {
    int queued = 0;
    return ::ioctl(s, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

#endif

bool connect_result(socket_t s) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call could report success after a failed
    // connect: ask once and keep the answer.
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
}

long long send_buffer(socket_t s) {
    int size = 0;
    socklen_t len = sizeof size;
    return ::getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &len) == 0 ? size : -1;
}

namespace {

// The mutex guards the three fields below the condition variable; rc and list mean something only
// once finished is true.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = EAI_FAIL;
    std::shared_ptr<addrinfo> list;
};

}  // namespace

Addresses resolve(const std::string& host, const std::string& service, const addrinfo& hints,
                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel) {
    start();  // Windows resolves names only once Winsock runs
    auto pending = std::make_shared<Pending>();
    // The thread owns copies of everything it reads: it may outlive this call.
    std::thread([pending, host, service, hints] {
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &res);
        std::lock_guard lock(pending->mutex);
        pending->rc = rc;
        // With freeaddrinfo as deleter, the list lives as long as its last holder, even when the
        // lookup ends after the caller has left.
        if (rc == 0 && res) pending->list.reset(res, ::freeaddrinfo);
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    Addresses out;
    std::unique_lock lock(pending->mutex);
    for (;;) {
        // Checked before the cancel flag and the deadline, so an answer that is already there wins
        // over both. A failed lookup leaves status at its default, unknown.
        if (pending->finished) {
            if (pending->rc == 0 && pending->list) {
                out.status = Addresses::resolved;
                out.list = pending->list;
            }
            return out;
        }
        if (cancel && cancel->load()) {
            out.status = Addresses::cancelled;
            return out;
        }
        const auto now = std::chrono::steady_clock::now();
        // There is no value for "no limit": a default time_point, which Options::deadline takes as
        // none, is already past here.
        if (now >= deadline) {
            out.status = Addresses::timed_out;
            return out;
        }
        // In short slices, so that a cancel is seen promptly.
        pending->done.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
    }
}

}  // namespace sock
