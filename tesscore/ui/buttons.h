#pragma once

#include <wx/string.h>

#include <functional>

class wxSizer;
class wxWindow;

namespace ui {

// Adds a button to a screen's row of controls, laid out as the row's others
// (`flags`, a border of 5) and sharing its width with them; pressing it runs `action`.
void AddButton(wxWindow* parent, wxSizer* row, int flags, const wxString& label, std::function<void()> action);

}  // namespace ui
