// Where the running program's own file is: the folders it ships with are found from there.
#pragma once

#include <filesystem>

namespace os {

// The running executable's full path, links resolved; empty when the system does not say.
std::filesystem::path executable_path();

}  // namespace os
