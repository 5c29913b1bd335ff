#pragma once

#include "export.h"

#include <functional>

namespace tesscore {

// Runs a task's network work on its own thread. A failure escaping the body is
// logged; the body itself must publish a result on every path.
TESSCORE_API void start_worker(std::function<void()> body);

// Waits for every worker still running; the process calls it before it ends.
TESSCORE_API void join_workers();

}  // namespace tesscore
