/*
 * Wraps wxMessageBox, which is modal: the caller waits for the answer.
 */
#include "inform.h"

#include <wx/msgdlg.h>

namespace ui {

void inform(const wxString& text, const wxString& caption) { wxMessageBox(text, caption, wxOK | wxICON_INFORMATION); }

}  // namespace ui
