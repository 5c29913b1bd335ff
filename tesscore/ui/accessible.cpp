#include "accessible.h"

#include <wx/gauge.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#endif
#if defined(__WXMSW__) && wxUSE_ACCESSIBILITY
#include <wx/access.h>
#endif

namespace ui {

#if defined(__WXMSW__) && wxUSE_ACCESSIBILITY
namespace {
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
}  // namespace
#endif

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
#elif defined(__WXMSW__) && wxUSE_ACCESSIBILITY
    name_msw(win, name);
#endif
}

void SetPanelName(wxWindow* panel, const wxString& name) {
    panel->SetName(name);
    SetScreenName(panel, name);
}

void SetScreenName(wxWindow* panel, const wxString& name) {
#ifdef __WXGTK__
    name_gtk(panel->GetHandle(), name);
#elif defined(__WXMSW__) && wxUSE_ACCESSIBILITY
    name_msw(panel, name);
#else
    (void)panel;
    (void)name;
#endif
}

void MakeFocusable(wxWindow* win) {
#ifdef __WXGTK__
    if (GtkWidget* h = win->GetHandle()) gtk_widget_set_can_focus(h, TRUE);
#else
    (void)win;
#endif
}

void SetLabelledBy(wxWindow* control, wxWindow* label) {
#ifdef __WXGTK__
    GtkWidget* c = control->GetHandle();
    GtkWidget* l = label->GetHandle();
    if (!c || !l) return;
    AtkObject* ca = gtk_widget_get_accessible(c);
    AtkObject* la = gtk_widget_get_accessible(l);
    atk_object_add_relationship(ca, ATK_RELATION_LABELLED_BY, la);
    atk_object_add_relationship(la, ATK_RELATION_LABEL_FOR, ca);
#else
    (void)control;
    (void)label;
#endif
}

#ifdef __WXGTK__
namespace {
gboolean name_shown_message_box(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    GObject* shown = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (GTK_IS_MESSAGE_DIALOG(shown)) {
        GtkWindow* box = GTK_WINDOW(shown);
        if (const char* caption = gtk_window_get_title(box); caption && *caption)
            atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(box)), caption);
    }
    return TRUE;  // stay installed
}
}  // namespace
#endif

void NameApplication(const wxString& name) {
#ifdef __WXGTK__
    // GTK's application object answers with the program name whatever name is
    // set on it; the windows' WM_CLASS takes the same name.
    g_set_prgname(name.utf8_str());
#else
    (void)name;
#endif
}

void NameMessageBoxesByCaption() {
#ifdef __WXGTK__
    // wxMessageBox builds its GTK dialog inside ShowModal(), out of our reach:
    // catch every widget as it is shown instead.
    static const bool installed = [] {
        g_type_class_unref(g_type_class_ref(GTK_TYPE_MESSAGE_DIALOG));
        g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, name_shown_message_box, nullptr,
                                   nullptr);
        return true;
    }();
    (void)installed;
#endif
}

#ifdef __WXGTK__
namespace {
GPtrArray* no_header_cells(GtkCellAccessibleParent*, GtkCellAccessible*) {
    return g_ptr_array_new_with_free_func(g_object_unref);
}
}  // namespace
#endif

void AnswerRowHeaders() {
#ifdef __WXGTK__
    static const bool installed = [] {
        // The class stays referenced: its interface table is what is mended.
        auto* iface = static_cast<GtkCellAccessibleParentIface*>(
            g_type_interface_peek(g_type_class_ref(GTK_TYPE_TREE_VIEW_ACCESSIBLE), GTK_TYPE_CELL_ACCESSIBLE_PARENT));
        if (iface && !iface->get_row_header_cells) iface->get_row_header_cells = no_header_cells;
        if (iface && !iface->get_column_header_cells) iface->get_column_header_cells = no_header_cells;
        return true;
    }();
    (void)installed;
#endif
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
