#pragma once

#include <wx/string.h>

namespace ui {

// A message box with OK alone, for what the user is told and need not decide.
void inform(const wxString& text, const wxString& caption);

}  // namespace ui
