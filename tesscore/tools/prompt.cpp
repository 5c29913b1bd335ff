// The input prompt every tool asks through.
#include "../mywin.h"
#include "../ui/accessible.h"

#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/translation.h>

wxString Mywin::ask(const wxString& message) {
    // TRANSLATORS: the title of the dialog every question is asked in. wx's
    // own default, which wx leaves untranslated.
    wxTextEntryDialog dialog(nullptr, message, _("Input Text"));
    ui::SetPanelName(&dialog, message);
    dialog.ShowModal();
    // Read the field itself: after Cancel GetValue() still holds the initial text,
    // yet the user's typing counts whichever button closed the dialog.
    for (wxWindow* child : dialog.GetChildren())
        if (auto* field = wxDynamicCast(child, wxTextCtrl)) return field->GetValue();
    return dialog.GetValue();
}
