#pragma once

#include "../export.h"

#include <wx/string.h>

class wxWindow;

namespace ui {

// Gives a control the window name and the accessible name a screen reader
// announces. On GTK SetName() reaches no screen reader: the ATK name is set on
// the widget that really takes the focus as well. Not for containers.
TESSCORE_API void SetAccessibleName(wxWindow* win, const wxString& name);

// Names a screen's panel for screen readers without renaming its children.
TESSCORE_API void SetPanelName(wxWindow* panel, const wxString& name);

}  // namespace ui
