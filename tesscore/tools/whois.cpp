// Perform a whois lookup: RDAP first, port-43 WHOIS where RDAP has nothing.
#include "../mywin.h"

#include <whoistext.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/translation.h>

void Mywin::actualwhois() {
    const std::string query = ask(_("Please enter an IP address or domain name to query.")).utf8_string();
    // The lookup runs off the window's thread; only its outcome comes back to it.
    offthread([this, query, context = context()]() -> std::function<void()> {
        tools::Outcome outcome = tools::whois::run(context, query);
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
