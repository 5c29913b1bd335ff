/*
 * Asks the system for its host name and gives a fixed User-Agent system text.
 */
#include "host.h"

#include <unistd.h>

namespace os {

std::optional<std::string> host_name() {
    char buf[256] = {0};
    // One byte is held back, so the zeroed buffer stays terminated.
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::nullopt;
    return std::string(buf);
}

const char* user_agent_system() { return "X11; Linux x86_64"; }

}  // namespace os
