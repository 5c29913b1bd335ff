// Query Geo Location: the prompt, the lookup off the window's thread, the results.
#include "../mywin.h"

#include <geo.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/translation.h>

void Mywin::dowhois() {
    const std::string query =
        ask(_("Please enter an IP address or domain name to query. Leave blank to use your own.")).utf8_string();
    // The request runs off the window's thread; only its outcome comes back to it.
    offthread([this, query, context = context()]() -> std::function<void()> {
        tools::Outcome outcome = tools::geo::run(context, query);
        return [this, outcome = std::move(outcome)] {
            if (outcome.failed()) {
                wxMessageBox(wxString::FromUTF8(outcome.failure), _("Error."), wxOK | wxICON_INFORMATION);
                return;
            }
            // The results replace the menu, as they do for every other tool.
            panel->Hide();
            show_data(outcome.lines);
        };
    });
}
