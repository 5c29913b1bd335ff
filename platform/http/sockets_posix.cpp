// The socket calls as POSIX has them.
#include "sockets.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sock {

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

}  // namespace sock
