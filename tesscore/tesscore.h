#pragma once

#include "export.h"
#include "hooks.h"

namespace tesscore {

// Restores the settings, creates the application object (unless one exists)
// and the main window with those hooks, and runs the event loop until the
// window is destroyed. A failure while starting up leaves main with the
// toolkit still initialised, so that the caller can show its own dialog.
TESSCORE_API void main(const Hooks& hooks = {});

// Creates and initialises the toolkit's application object if there is none;
// true when this call created it. Throws when the toolkit cannot start.
TESSCORE_API bool ensure_app();

// Ends the toolkit that ensure_app() started.
TESSCORE_API void shutdown_app();

}  // namespace tesscore
