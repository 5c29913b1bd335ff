// This computer's name, as the IP report shows it.
#pragma once

#include <optional>
#include <string>

namespace os {

// The host name in UTF-8; nothing when the system gives none.
std::optional<std::string> host_name();
// The system as a browser names it in its User-Agent, between the parentheses.
const char* user_agent_system();

}  // namespace os
