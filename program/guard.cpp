#include "guard.h"

#include <faultlog.h>
#include <i18n.h>
#include <tesscore.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>

#include <cstdio>

namespace {

const char* const could_not_start = wxTRANSLATE("Tessivo could not start:");

}  // namespace

namespace launcher {

const char* const apology =
    wxTRANSLATE("I've managed to catch an error during program execution. I can email this to the developer "
                "for you if you'd like, but please be aware, for data protection reasons, we may see the path "
                "on which you ran the program. Are you sure you want to email the error to the developer?");

int guarded(faultpost::faultlog& reporter, const std::function<void()>& body) {
    const bool had_app = wxTheApp != nullptr;
    try {
        body();
        return 0;
    } catch (...) {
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
            // No window system to apologise with: say it where the user started us,
            // in the user's language but for the details, which are the report's.
            i18n::init(i18n::catalogue_folders());
            std::fprintf(stderr, "%s\n%s\n", i18n::tr(could_not_start), details.c_str());
            return 1;
        }
        if (wxMessageBox(wxGetTranslation(wxString::FromUTF8(apology)), _("Oops."), wxYES_NO, nullptr) == wxYES)
            reporter.post();
        if (!had_app) tesscore::shutdown_app();
        // A launcher or script sees that the start failed.
        return 1;
    }
}

}  // namespace launcher
