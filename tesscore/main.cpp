#include "tesscore.h"

#include "app.h"
#include "mywin.h"
#include "ui/inform.h"
#include "workers.h"

#include <appstate.h>
#include <settingsfile.h>

#include <wx/init.h>
#include <wx/translation.h>

#include <stdexcept>

namespace tesscore {

bool ensure_app() {
    if (wxTheApp) return false;
    static int argc = 1;
    static char name[] = "tessivo";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new App);
    if (!wxEntryStart(argc, argv)) {
        wxApp::SetInstance(nullptr);
        throw std::runtime_error("the window system could not be started (is there a display?)");
    }
    wxTheApp->CallOnInit();
    return true;
}

void shutdown_app() {
    if (wxTheApp) wxTheApp->OnExit();
    wxEntryCleanup();
}

void main(const Hooks& hooks) {
    settingsfile::load();
    const bool own = ensure_app();
    // TRANSLATORS: the main window's title; %s is the program's version (1.2).
    const wxString title = wxString::Format(_("Tessivo Version %s. By Corvalen."), wxString::FromUTF8(g.version));
    try {
        new Mywin(nullptr, title, hooks);
    } catch (...) {
        g.frame = nullptr;  // the half-built window is gone with the failure
        throw;
    }
    // What loading could not restore is told once, over the main window.
    for (const std::string& text : settingsfile::take_warnings())
        wxTheApp->CallAfter([text] { ui::inform(wxString::FromUTF8(text), _("Warning.")); });
    wxTheApp->OnRun();
    g.frame = nullptr;
    // The window may close while a worker is still out on the network.
    join_workers();
    if (own) shutdown_app();
}

}  // namespace tesscore
