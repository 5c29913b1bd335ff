#pragma once

#include "export.h"

#include <http.h>

namespace tesscore {

// How every HTTP request of the program is made: the CA bundle and time limits
// of the services settings, and a User-Agent naming the program and its version.
TESSCORE_API http::Options http_options();

}  // namespace tesscore
