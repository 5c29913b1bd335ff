// What Winsock and POSIX sockets share; each system's own calls are in
// sockets_win.cpp and sockets_posix.cpp.
#include "sockets.h"

#include <until.h>

namespace sock {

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
