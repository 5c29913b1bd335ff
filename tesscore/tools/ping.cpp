// Ping a Server: the prompt, then four timed TCP connects on a worker thread.
#include "../mywin.h"
#include "../workers.h"

#include <appstate.h>
#include <messages.h>
#include <ping.h>

#include <wx/msgdlg.h>

void Mywin::doping() {
    const std::string input =
        ping::trim_spaces(ask("Please enter the IP address, or the domain name, of the server you wish to ping.")
                              .utf8_string());
    if (input.empty()) {
        wxMessageBox(messages::invalid_host, "Error.", wxOK | wxICON_INFORMATION);
        return;
    }
    const auto target = ping::parse_target(input);
    if (!target) return;
    tesscore::start_worker([this, t = *target] { dopinging(t.host, t.port); });
    waitforinfo();
}

void Mywin::dopinging(const std::string& ip, long long port) {
    g.message.store(0);
    ping::Outcome outcome;
    try {
        outcome = ping::run({ip, port}, [](int percent) { g.message.store(percent); });
    } catch (const std::exception& e) {
        // Without a socket there is nothing to measure, but the wait screen must end.
        g.showinfo.store(appstate::Lines{ping::could_not_start(e)});
        return;
    }
    if (!outcome.times.empty()) {
        g.summary.store(outcome.summary);
        g.share.store(outcome.share);
    }
    g.showinfo.store(outcome.lines);
}
