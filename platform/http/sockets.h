// The few socket calls that differ between Winsock and POSIX, so that the
// WHOIS client, the ping and the IP report keep one path each.
#pragma once

#ifdef _WIN32
#include "winsock_first.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace sock {

#ifdef _WIN32
using socket_t = SOCKET;
#else
using socket_t = int;
#endif
inline const socket_t invalid = static_cast<socket_t>(-1);
// send() flags: a peer gone away is an error to see, not a SIGPIPE (Winsock raises none).
#ifdef MSG_NOSIGNAL
inline constexpr int no_sigpipe = MSG_NOSIGNAL;
#else
inline constexpr int no_sigpipe = 0;
#endif

// Starts Winsock once (nothing elsewhere); open() does it itself, other calls
// that need it (gethostname, getaddrinfo) call this first.
void start();
// A socket of the given family and type.
socket_t open(int family, int type);
void close(socket_t s);
void set_nonblocking(socket_t s);
// The last call failed only because a non-blocking connect has begun.
bool connect_in_progress();
// The last send or recv failed for a reason worth trying again (interrupted, would block).
bool try_again();
// Waits up to timeout_ms for the socket to become writable (a connect ended,
// room to send) or readable: 1 ready, 0 time up, -1 failed. A failed connect
// counts as ready; connect_result() tells which.
int wait(socket_t s, bool for_write, int timeout_ms);
// True when a non-blocking connect that wait() reported has succeeded.
bool connect_result(socket_t s);
// The last socket error number, for messages.
int last_error();
// Bytes given to a TCP socket that the peer has not acknowledged yet: Linux
// counts those still unsent too, Windows (SIO_TCP_INFO) only those in flight.
// -1 when the system does not tell.
long long unacknowledged(socket_t s);
// The size of a socket's send buffer as the system has it now (it grows as a
// connection speeds up, to the system's limit); -1 when it cannot be read.
long long send_buffer(socket_t s);

// The answer of a name lookup: the addresses (never empty when resolved), or
// why there are none.
struct Addresses {
    enum Status { resolved, unknown, timed_out, cancelled } status = unknown;
    std::shared_ptr<addrinfo> list;
};
// getaddrinfo with a deadline and a cancel flag: the system's resolver has
// neither, and a name server that never answers would hold the caller (and a
// closing program) for as long as the resolver's own retries last. The lookup
// runs on a thread of its own, which finishes alone once nobody waits for it.
Addresses resolve(const std::string& host, const std::string& service, const addrinfo& hints,
                  std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* cancel = nullptr);

}  // namespace sock
