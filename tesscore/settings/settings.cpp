// The settings screen: portable mode, Twitter authorisation, Save and Cancel.
#include "../mywin.h"
#include "../ui/accessible.h"
#include "../ui/buttons.h"
#include "../ui/inform.h"

#include <appstate.h>
#include <settingsfile.h>
#include <spdlog/spdlog.h>

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/translation.h>

void Mywin::settings() {
    panel2 = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    ui::SetScreenName(panel2, tesscore::menu_entry(5));
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    const int flags = wxEXPAND | wxALIGN_LEFT | wxALL;
    const wxString portable = _("Run in portable mode.");
    cb6 = new wxCheckBox(panel2, wxID_ANY, portable);
    ui::SetAccessibleName(cb6, portable);
    hbox->Add(cb6, 1, flags, 5);
    if (g.portable == 1) cb6->SetValue(true);
    ui::AddButton(panel2, hbox, flags, _("Authorise to twitter."), [this] { twitter(); });
    ui::AddButton(panel2, hbox, flags, _("Save."), [this] { savesettings(); });
    ui::AddButton(panel2, hbox, flags, _("Cancel."), [this] { endsettings(); });
    cb6->SetFocus();
    panel->Hide();  // only now: the menu's focus goes straight to the box
    setkeys({{wxACCEL_ALT, 'S', &Mywin::savesettings}, {wxACCEL_ALT, 'B', &Mywin::endsettings}});
    vbox->Add(hbox);
    panel2->SetSizer(vbox);
    present();
}

void Mywin::savesettings() {
    if (!cb6) return;
    const appstate::Value before = g.portable;
    g.portable = cb6->GetValue() ? 1 : 0;
    try {
        settingsfile::save();
    } catch (const std::exception& e) {
        spdlog::error("The settings could not be saved: {}", e.what());
        // The mode stays as it was, so that closing writes the file that still holds the settings.
        g.portable = before;
        // TRANSLATORS: %s says why, in English (the system's words).
        ui::inform(wxString::Format(_("The settings could not be saved: %s. Nothing was changed."),
                                    wxString::FromUTF8(e.what())),
                   _("Error."));
        return;
    }
    endsettings();
}
