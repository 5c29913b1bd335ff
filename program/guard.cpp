/*
 * Runs the start-up body and turns an escaping exception into a log record, a question to the user
 * and exit status 1. The record is written before the dialog opens, and the report is posted only
 * after a Yes.
 */
#include "guard.h"

#include <faultlog.h>
#include <tesscore.h>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>

namespace launcher {

const char* const apology =
    "I've managed to catch an error during program execution. I can email this to the developer "
    "for you if you'd like, but please be aware, for data protection reasons, we may see the path "
    "on which you ran the program. Are you sure you want to email the error to the developer?";

int guarded(faultpost::faultlog& reporter, const std::function<void()>& body) {
    // Read before body runs, since body may create the application itself; one that existed
    // already is left running.
    const bool had_app = wxTheApp != nullptr;
    try {
        body();
        return 0;
    } catch (...) {
        // Built while the caught exception is still the current one, ahead of the nested try.
        const std::string details =
            "  in the start-up of Tessivo (loading, the main window or the main menu)\n" +
            faultpost::describe_current_exception();
        bool gui = true;
        try {
            tesscore::ensure_app();
        } catch (...) {
            gui = false;
        }
        faultpost::log_error("Error", details);
        if (!gui) {
            // No window system to apologise with: say it where the user started us.
            std::fprintf(stderr, "Tessivo could not start:\n%s\n", details.c_str());
            return 1;
        }
        if (wxMessageBox(wxString::FromUTF8(apology), "Oops.", wxYES_NO, nullptr) == wxYES)
            reporter.post();
        if (!had_app) tesscore::shutdown_app();
        // A launcher or script sees that the start failed.
        return 1;
    }
}

}  // namespace launcher
