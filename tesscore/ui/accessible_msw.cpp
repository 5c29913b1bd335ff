// What a screen reader is told on Windows: each control's name through MSAA.
// The rest is left to the system's own objects for the native controls; what
// the other calls mend is GTK's alone.
#include "accessible.h"

#include <wx/window.h>

#include <wx/access.h>

namespace ui {

namespace {

// A wx built without accessibility has no wxAccessible: there only the window
// name remains.
#if wxUSE_ACCESSIBILITY
// Answers MSAA's name for the window itself; everything else (role, states,
// a list's rows) stays with the native control's own accessible object.
class NamedAccessible : public wxAccessible {
public:
    NamedAccessible(wxWindow* win, const wxString& name) : wxAccessible(win), name_(name) {}
    wxAccStatus GetName(int child, wxString* name) override {
        if (child != wxACC_SELF) return wxACC_NOT_IMPLEMENTED;
        *name = name_;
        return wxACC_OK;
    }

private:
    wxString name_;
};

void name_msw(wxWindow* win, const wxString& name) { win->SetAccessible(new NamedAccessible(win, name)); }
#else
void name_msw(wxWindow*, const wxString&) {}
#endif

}  // namespace

void SetAccessibleName(wxWindow* win, const wxString& name) {
    win->SetName(name);
    name_msw(win, name);
}

void SetScreenName(wxWindow* panel, const wxString& name) { name_msw(panel, name); }

void MakeFocusable(wxWindow*) {}
void SetLabelledBy(wxWindow*, wxWindow*) {}
void NameApplication(const wxString&) {}
void NameMessageBoxesByCaption() {}
void AnswerRowHeaders() {}

}  // namespace ui
