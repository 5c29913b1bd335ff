// The socket calls as Winsock has them.
// SIO_TCP_INFO is declared for Windows 10 1703 and later; older ones refuse the call.
#define NTDDI_VERSION 0x0A000003
#include "sockets.h"

#include <mstcpip.h>

#include <mutex>

namespace sock {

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

}  // namespace sock
