#pragma once

#include "../export.h"

#include <wx/string.h>

class wxWindow;
class wxGauge;

namespace ui {

// Gives a control the window name and the accessible name a screen reader
// announces. On GTK SetName() reaches no screen reader: the ATK name is set on
// the widget that really takes the focus as well. Not for containers.
TESSCORE_API void SetAccessibleName(wxWindow* win, const wxString& name);

// Names a screen's panel for screen readers without renaming its children.
TESSCORE_API void SetPanelName(wxWindow* panel, const wxString& name);

// Gives a screen's panel the name a screen reader announces as the focus
// enters the screen; its window name stays free for the controls that own one.
TESSCORE_API void SetScreenName(wxWindow* panel, const wxString& name);

// Lets a control that GTK keeps out of the focus chain (a gauge) take the
// keyboard focus, so that a screen reader announces it when it does.
TESSCORE_API void MakeFocusable(wxWindow* win);

// Makes `label` the visible label of `control` for screen readers.
TESSCORE_API void SetLabelledBy(wxWindow* control, wxWindow* label);

// The name under which screen readers list the program. GTK would give the
// executable's file name.
TESSCORE_API void NameApplication(const wxString& name);

// A screen's progress gauge, range 100, that is the one stop of the keyboard
// focus, named `name` and labelled by `label` for screen readers.
TESSCORE_API wxGauge* NewFocusGauge(wxWindow* parent, const wxString& name, wxWindow* label);

// From now on every message box is announced by its caption; GTK names it by
// its icon's type ("Information") whatever the caption says.
TESSCORE_API void NameMessageBoxesByCaption();

// A list's cells answer a screen reader's question for their row headers with
// none. GTK's tree view gives no answer at all, and the accessibility bridge
// then writes a critical warning for every row Orca reads.
TESSCORE_API void AnswerRowHeaders();

}  // namespace ui
