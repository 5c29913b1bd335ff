#include "accessible.h"

#include <wx/gauge.h>
#include <wx/window.h>

namespace ui {

void SetPanelName(wxWindow* panel, const wxString& name) {
    panel->SetName(name);
    SetScreenName(panel, name);
}

namespace {

// A plain gauge refuses the focus in wx's eyes, so Tab went on to the panel
// and never came back.
class FocusGauge : public wxGauge {
public:
    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }
};

}  // namespace

wxGauge* NewFocusGauge(wxWindow* parent, const wxString& name, wxWindow* label) {
    // Created in two steps so that the panel already sees a focusable child.
    auto* gauge = new FocusGauge;
    gauge->Create(parent, wxID_ANY, 100);
    SetAccessibleName(gauge, name);
    SetLabelledBy(gauge, label);
    MakeFocusable(gauge);
    return gauge;
}

}  // namespace ui
