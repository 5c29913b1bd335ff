#pragma once

#include "export.h"

#include <update.h>

#include <functional>
#include <string>

namespace tesscore {

// What the main window asks of the desktop and how long it waits for the
// maker's installer, in one place that tests fill for the window they make.
// Made by default, each does what the program does.
struct TESSCORE_API Hooks {
    Hooks();

    // Called as the main menu is being built, before any control exists; empty
    // in normal runs. Tests set it to force a start-up failure.
    std::function<void()> on_menu_build;
    // The desktop's open action for an address (the default browser).
    std::function<bool(const std::string&)> open_in_browser;
    // The desktop's open action for a file (the downloaded installer).
    std::function<bool(const std::string&)> open_file;
    // How the installer and its signature transfers give up.
    update::Download::Limits installer_limits;
};

}  // namespace tesscore
