// The update check that precedes the main menu.
#include "../mywin.h"
#include "../ui/shown.h"

#include <appstate.h>
#include <context.h>
#include <spdlog/spdlog.h>
#include <update.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>

bool Mywin::updatecheck() {
    if (!g.services.update_check) return false;
    try {
        // Off the GUI thread, name lookup and all: the menu never waits longer for it.
        const auto published = update::fetch_published_within(g.services.maker_https, tools::http_options(context()),
                                                               std::chrono::seconds(update::check_seconds));
        if (!published) return false;
        // Only a newer version: an older one, however well signed, may have a known hole.
        const auto order = update::compare_versions(published->version, g.version);
        if (!order) {
            spdlog::warn("The published version {} does not compare with the running {}; it is not offered",
                         published->version, g.version);
            return false;
        }
        if (*order <= 0 || published->version == refused_version) return false;
        const wxString offer = "An update is available. You are running version " + wxString::FromUTF8(g.version) +
                               ", but version " + ui::Shown(published->version) + " is available. " +
                               ui::Shown(published->description) + ". ";
        if (g.portable == 1) {
            const int answer = wxMessageBox(
                offer + "Would you like to view the website so you can download the portable version?",
                "Update Available.", wxYES_NO);
            if (answer == wxYES) hooks.open_in_browser(g.services.maker_http + "/corvalensoftware.php");
            return false;
        }
        if (wxMessageBox(offer + "Would you like to download it now?", "Update Available.", wxYES_NO) != wxYES)
            return false;
        wxPanel* menu_panel = panel;
        try {
            update(published->version);
        } catch (...) {
            // A screen half built by update gives way to the menu.
            if (panel && panel != menu_panel) panel->Destroy();
            panel = menu_panel;
            throw;
        }
        return true;
    } catch (...) {
        // The maker's site is a courtesy: whatever goes wrong, the menu follows.
        return false;
    }
}
