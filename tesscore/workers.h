#pragma once

#include "export.h"

#include <functional>

namespace tesscore {

// The one line a task shows when its work failed in a way nobody foresaw, as
// written (English): it is shown in the user's language.
TESSCORE_API extern const char* const unexpected_failure;

// Publishes unexpected_failure as the task's result, which ends its wait screen.
TESSCORE_API void publish_unexpected_failure();

// Runs a task's network work on its own thread. The body publishes a result on
// every path it knows; a failure escaping it is logged and then handed to
// failed, which publishes in its stead, so that no wait screen waits for ever.
TESSCORE_API void start_worker(std::function<void()> body,
                               std::function<void()> failed = publish_unexpected_failure);

// Waits for every worker still running; the process calls it before it ends.
TESSCORE_API void join_workers();

}  // namespace tesscore
