#include "accessible.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace ui {

#ifdef __WXGTK__
namespace {
void name_gtk(GtkWidget* w, const wxString& name) {
    if (w) atk_object_set_name(gtk_widget_get_accessible(w), name.utf8_str());
}
}  // namespace
#endif

void SetAccessibleName(wxWindow* win, const wxString& name) {
    win->SetName(name);
#ifdef __WXGTK__
    GtkWidget* h = win->GetHandle();
    name_gtk(h, name);
    // Lists and multi-line texts take the focus in the child of their scrolled window.
    if (h && GTK_IS_SCROLLED_WINDOW(h)) name_gtk(gtk_bin_get_child(GTK_BIN(h)), name);
    for (wxWindow* c : win->GetChildren()) name_gtk(c->GetHandle(), name);
#endif
}

void SetPanelName(wxWindow* panel, const wxString& name) {
    panel->SetName(name);
#ifdef __WXGTK__
    name_gtk(panel->GetHandle(), name);
#endif
}

void MakeFocusable(wxWindow* win) {
#ifdef __WXGTK__
    if (GtkWidget* h = win->GetHandle()) gtk_widget_set_can_focus(h, TRUE);
#else
    (void)win;
#endif
}

}  // namespace ui
