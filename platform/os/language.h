// The languages the user reads, as the system itself keeps them.
#pragma once

#include <string>
#include <vector>

namespace os {

// The user's display languages, most wanted first, as BCP 47 tags ("de-DE",
// "pt-BR"): Windows' own list. None on Linux, where the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) is all the desktop says, and is read by the caller.
std::vector<std::string> ui_languages();

}  // namespace os
