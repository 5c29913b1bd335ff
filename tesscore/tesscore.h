#pragma once

#include "export.h"

#include <functional>
#include <string>

namespace tesscore {

// Restores the settings, creates the application object (unless one exists)
// and the main window, and runs the event loop until the window is destroyed.
// A failure while starting up leaves main with the toolkit still initialised,
// so that the caller can show its own dialog.
TESSCORE_API void main();

// Creates and initialises the toolkit's application object if there is none;
// true when this call created it. Throws when the toolkit cannot start.
TESSCORE_API bool ensure_app();

// Ends the toolkit that ensure_app() started.
TESSCORE_API void shutdown_app();

// Called as the main menu is being built, before any control exists; empty
// in normal runs. Tests set it to force a start-up failure.
TESSCORE_API extern std::function<void()> on_menu_build;

// The desktop's open action for an address (the default browser); tests replace it.
TESSCORE_API extern std::function<bool(const std::string&)> open_in_browser;

// The desktop's open action for a file (the downloaded installer); tests replace it.
TESSCORE_API extern std::function<bool(const std::string&)> open_file;

}  // namespace tesscore
