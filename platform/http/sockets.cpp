#ifdef _WIN32
// SIO_TCP_INFO is declared for Windows 10 1703 and later; older ones refuse the call.
#define NTDDI_VERSION 0x0A000003
#endif
#include "sockets.h"

#include <until.h>

#include <cerrno>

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
    FD_SET(s, &failed);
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

void set_nonblocking(socket_t s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

bool connect_in_progress() { return errno == EINPROGRESS; }

bool try_again() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

int wait(socket_t s, bool for_write, int timeout_ms) {
    pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int rc = ::poll(&p, 1, timeout_ms);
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
    return ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
}

long long send_buffer(socket_t s) {
    int size = 0;
    socklen_t len = sizeof size;
    return ::getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &len) == 0 ? size : -1;
}

Addresses resolve(const std::string& host, const std::string& service, const addrinfo& hints,
                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel) {
    start();  // Windows resolves names only once Winsock runs
    // The lookup owns copies of everything it reads: it may outlive this call.
    auto found = until::run(deadline, cancel, [host, service, hints](const std::atomic<bool>&) {
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &res);
        return rc == 0 && res ? std::shared_ptr<addrinfo>(res, ::freeaddrinfo) : std::shared_ptr<addrinfo>();
    });
    Addresses out;
    switch (found.outcome) {
    case until::Outcome::done:
        if (*found.value) {
            out.status = Addresses::resolved;
            out.list = std::move(*found.value);
        }
        break;
    case until::Outcome::timed_out:
        out.status = Addresses::timed_out;
        break;
    case until::Outcome::cancelled:
        out.status = Addresses::cancelled;
        break;
    }
    return out;
}

}  // namespace sock
