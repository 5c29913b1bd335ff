// Perform a whois lookup: RDAP first, port-43 WHOIS where RDAP has nothing.
#include "whoistext.h"

#include "../mywin.h"
#include "../net.h"

#include <appstate.h>
#include <folders.h>
#include <lookup.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>

#include <optional>
#include <vector>

namespace {

whois::LookupConfig lookup_config() {
    whois::LookupConfig c;
    c.rdap.bootstrap_base = g.services.rdap_bootstrap;
    if (!c.rdap.bootstrap_base.empty() && c.rdap.bootstrap_base.back() != '/') c.rdap.bootstrap_base += '/';
    if (const auto cache = os::cache_folder(appstate::home_folder()); !cache.empty())
        c.rdap.cache_dir = cache + os::separator + "rdap";
    c.rdap.http = tesscore::http_options(tesscore::Service::rdap);
    c.total_seconds = tesscore::whois_budget_seconds();
    if (auto iana = whois::parse_server(g.services.whois_server)) c.port43.iana = *iana;
    c.port43.tld_servers = whois::default_tld_servers();
    c.port43.connect_timeout = g.services.connect_timeout;
    c.port43.total_timeout = g.services.stall_timeout;
    c.port43.allow_private = g.services.whois_private;
    c.rdap.allow_private = g.services.whois_private;
    // The fakes that stand in for registries listen on ports of their own.
    c.port43.any_referral_port = g.services.whois_private;
    c.port43.cancel = &tesscore::network_cancelled();
    return c;
}

}  // namespace

void Mywin::actualwhois() {
    const std::string query = ask("Please enter an IP address or domain name to query.").utf8_string();
    // The lookup runs off the window's thread; only its outcome comes back to it.
    offthread([this, query, config = lookup_config()]() -> std::function<void()> {
        std::optional<std::vector<std::string>> lines;
        try {
            lines = whoistext::lines(whois::lookup(query, config));
        } catch (const std::exception&) {
        }
        return [this, lines = std::move(lines)] {
            if (!lines) {
                wxMessageBox("Unable to query. Please check your internet connection, and try again.", "Error.",
                             wxOK | wxICON_INFORMATION);
                return;
            }
            if (lines->empty()) {
                wxMessageBox("An error occurred while getting the info about the entered ip or domain. Please check "
                             "your typing, and try again later.",
                             "Error.", wxOK | wxICON_INFORMATION);
                return;
            }
            // The results replace the menu, as they do for every other tool.
            panel->Hide();
            show_data(*lines);
        };
    });
}
