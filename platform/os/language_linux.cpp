/*
 * Answers with an empty list, without asking the system anything.
 */
#include "language.h"

namespace os {

std::vector<std::string> ui_languages() { return {}; }

}  // namespace os
