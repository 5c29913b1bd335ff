// The update check that precedes the main menu.
#include "../mywin.h"
#include "../ui/shown.h"

#include <appstate.h>
#include <context.h>
#include <spdlog/spdlog.h>
#include <update.h>

#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/translation.h>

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
        // The running version, the published one and what the maker says of it.
        const auto offer = [&](const wxString& text) {
            return wxString::Format(text, wxString::FromUTF8(g.version), ui::Shown(published->version),
                                    ui::Shown(published->description));
        };
        const wxString caption = _("Update Available.");
        if (g.portable == 1) {
            // TRANSLATORS: the first %s is the version running, the second the newer
            // one, the third the maker's description of it (in English).
            const int answer = wxMessageBox(offer(_("An update is available. You are running version %s, but version %s "
                                                    "is available. %s. Would you like to view the website so you can "
                                                    "download the portable version?")),
                                            caption, wxYES_NO);
            if (answer == wxYES) hooks.open_in_browser(g.services.maker_http + "/corvalensoftware.php");
            return false;
        }
        // TRANSLATORS: the first %s is the version running, the second the newer
        // one, the third the maker's description of it (in English).
        if (wxMessageBox(offer(_("An update is available. You are running version %s, but version %s is available. "
                                 "%s. Would you like to download it now?")),
                         caption, wxYES_NO) != wxYES)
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
