#pragma once

#include <string>

namespace fakes {

// Moves the calling process into a network and mount namespace of its own
// (root only, Linux): loopback up, and /etc/resolv.conf (written in folder)
// naming a server on 127.0.0.1 that reads every query and never answers, so
// that each name lookup hangs for the resolver's 30 seconds. Returns that
// server's UDP socket, or -1 when the namespace cannot be had. Call it before
// any thread is started.
int unanswered_name_lookups(const std::string& folder);

}  // namespace fakes
