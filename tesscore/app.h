#pragma once

#include "export.h"

#include <wx/app.h>

namespace tesscore {

// The application object: routes wx's log and asserts into the root log, and
// keeps the event loop running when a handler fails.
class TESSCORE_API App : public wxApp {
public:
    // Not wxApp::OnInit(): the program takes no command line.
    bool OnInit() override;
    // Logs the failure at ERROR and ends only the failing handler.
    bool OnExceptionInMainLoop() override;
    // Failures in handlers of a nested loop (a modal dialog) end the same way.
    void OnUnhandledException() override;
};

// Sends wx's own log records into the process-wide root log, so that wx
// never pops up a message box of its own.
TESSCORE_API void route_wx_log();

}  // namespace tesscore
