/*
 * Creates a button, binds its action and places it in the row.
 */
#include "buttons.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace ui {

void AddButton(wxWindow* parent, wxSizer* row, int flags, const wxString& label, std::function<void()> action) {
    auto* b = new wxButton(parent, wxID_ANY, label);
    // The handler owns the action, so whatever that refers to must outlive the button.
    b->Bind(wxEVT_BUTTON, [action = std::move(action)](wxCommandEvent&) { action(); });
    row->Add(b, 1, flags, 5);
}

}  // namespace ui
