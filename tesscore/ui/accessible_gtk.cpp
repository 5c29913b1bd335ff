// What a screen reader is told on wxGTK: through ATK, on the GTK widgets themselves.
#include "accessible.h"

#include <wx/window.h>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace ui {

namespace {

void name_gtk(GtkWidget* w, const wxString& name) {
    if (w) atk_object_set_name(gtk_widget_get_accessible(w), name.utf8_str());
}

gboolean name_shown_message_box(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    GObject* shown = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (GTK_IS_MESSAGE_DIALOG(shown)) {
        GtkWindow* box = GTK_WINDOW(shown);
        if (const char* caption = gtk_window_get_title(box); caption && *caption)
            atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(box)), caption);
    }
    return TRUE;  // stay installed
}

GPtrArray* no_header_cells(GtkCellAccessibleParent*, GtkCellAccessible*) {
    return g_ptr_array_new_with_free_func(g_object_unref);
}

}  // namespace

void SetAccessibleName(wxWindow* win, const wxString& name) {
    win->SetName(name);
    GtkWidget* h = win->GetHandle();
    name_gtk(h, name);
    // Lists and multi-line texts take the focus in the child of their scrolled window.
    if (h && GTK_IS_SCROLLED_WINDOW(h)) name_gtk(gtk_bin_get_child(GTK_BIN(h)), name);
    for (wxWindow* c : win->GetChildren()) name_gtk(c->GetHandle(), name);
}

void SetScreenName(wxWindow* panel, const wxString& name) { name_gtk(panel->GetHandle(), name); }

void MakeFocusable(wxWindow* win) {
    if (GtkWidget* h = win->GetHandle()) gtk_widget_set_can_focus(h, TRUE);
}

void SetLabelledBy(wxWindow* control, wxWindow* label) {
    GtkWidget* c = control->GetHandle();
    GtkWidget* l = label->GetHandle();
    if (!c || !l) return;
    AtkObject* ca = gtk_widget_get_accessible(c);
    AtkObject* la = gtk_widget_get_accessible(l);
    atk_object_add_relationship(ca, ATK_RELATION_LABELLED_BY, la);
    atk_object_add_relationship(la, ATK_RELATION_LABEL_FOR, ca);
}

void NameApplication(const wxString& name) {
    // GTK's application object answers with the program name whatever name is
    // set on it; the windows' WM_CLASS takes the same name.
    g_set_prgname(name.utf8_str());
}

void NameMessageBoxesByCaption() {
    // wxMessageBox builds its GTK dialog inside ShowModal(), out of our reach:
    // catch every widget as it is shown instead.
    static const bool installed = [] {
        g_type_class_unref(g_type_class_ref(GTK_TYPE_MESSAGE_DIALOG));
        g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, name_shown_message_box, nullptr,
                                   nullptr);
        return true;
    }();
    (void)installed;
}

void AnswerRowHeaders() {
    static const bool installed = [] {
        // The class stays referenced: its interface table is what is mended.
        auto* iface = static_cast<GtkCellAccessibleParentIface*>(
            g_type_interface_peek(g_type_class_ref(GTK_TYPE_TREE_VIEW_ACCESSIBLE), GTK_TYPE_CELL_ACCESSIBLE_PARENT));
        if (iface && !iface->get_row_header_cells) iface->get_row_header_cells = no_header_cells;
        if (iface && !iface->get_column_header_cells) iface->get_column_header_cells = no_header_cells;
        return true;
    }();
    (void)installed;
}

}  // namespace ui
