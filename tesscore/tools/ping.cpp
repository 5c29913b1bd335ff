// Ping a Server: the prompt, then four timed TCP connects on a worker thread.
#include "../mywin.h"
#include "../workers.h"

#include <appstate.h>
#include <messages.h>
#include <pingreport.h>

#include <wx/msgdlg.h>
#include <wx/translation.h>

void Mywin::doping() {
    const std::string input = tools::ping::trim_spaces(
        ask(_("Please enter the IP address, or the domain name, of the server you wish to ping.")).utf8_string());
    if (input.empty()) {
        wxMessageBox(wxGetTranslation(messages::invalid_host), _("Error."), wxOK | wxICON_INFORMATION);
        return;
    }
    const auto target = tools::ping::parse_target(input);
    if (!target) return;
    tesscore::start_worker([this, context = context(), t = *target] { dopinging(context, t.host, t.port); });
    waitforinfo();
}

void Mywin::dopinging(const tools::Context& context, const std::string& ip, long long port) {
    g.message.store(0);
    const auto outcome = tools::ping::run(context, {ip, port}, [](int percent) { g.message.store(percent); });
    // The lines end the wait screen however the attempts went, even with no socket to try.
    if (!outcome.failed()) {
        g.summary.store(outcome.summary);
        g.share.store(outcome.share);
    }
    g.showinfo.store(outcome.lines);
}
