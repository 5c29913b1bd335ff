// The input prompt every tool asks through.
#include "../mywin.h"
#include "../ui/accessible.h"

#include <wx/textctrl.h>
#include <wx/textdlg.h>

wxString Mywin::ask(const wxString& message) {
    wxTextEntryDialog dialog(nullptr, message);
    ui::SetPanelName(&dialog, message);
    dialog.ShowModal();
    // Read the field itself: after Cancel GetValue() still holds the initial text,
    // yet the user's typing counts whichever button closed the dialog.
    for (wxWindow* child : dialog.GetChildren())
        if (auto* field = wxDynamicCast(child, wxTextCtrl)) return field->GetValue();
    return dialog.GetValue();
}
