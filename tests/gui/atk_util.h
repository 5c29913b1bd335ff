// In-process checks of what a screen reader is given: ATK on GTK, the window's
// wxAccessible (what MSAA answers) on Windows.
#pragma once

#include <winsock_first.h>  // before wx's windows.h

#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#ifdef __WXMSW__
#include <wx/access.h>
#endif

#include <string>
#include <vector>

#ifdef __WXGTK__

// The accessible of the GTK widget that receives keyboard focus.
inline AtkObject* FocusAccessible(wxWindow* win) {
    GtkWidget* h = win->GetHandle();
    if (h && GTK_IS_SCROLLED_WINDOW(h)) h = gtk_bin_get_child(GTK_BIN(h));
    return gtk_widget_get_accessible(h);
}

inline std::string AtkName(AtkObject* o) {
    const char* n = atk_object_get_name(o);
    return n ? n : "";
}

inline std::string RoleName(AtkObject* o) { return atk_role_get_name(atk_object_get_role(o)); }

// The names of an ATK table's cells, in order (the column header excluded).
inline std::vector<std::string> AtkCells(AtkObject* table) {
    std::vector<std::string> out;
    const int n = atk_object_get_n_accessible_children(table);
    for (int i = 0; i < n; ++i) {
        AtkObject* c = atk_object_ref_accessible_child(table, i);
        if (RoleName(c) == "table cell") out.push_back(AtkName(c));
        g_object_unref(c);
    }
    return out;
}
#endif

// The name a screen reader announces for the control that takes the focus.
inline std::string FocusName(wxWindow* win) {
#ifdef __WXGTK__
    return AtkName(FocusAccessible(win));
#else
    wxString name;
    wxAccessible* acc = win->GetAccessible();
    return acc && acc->GetName(wxACC_SELF, &name) == wxACC_OK ? name.utf8_string() : std::string();
#endif
}

// The name announced for a screen's panel.
inline std::string ScreenName(wxWindow* panel) {
#ifdef __WXGTK__
    return AtkName(gtk_widget_get_accessible(panel->GetHandle()));
#else
    return FocusName(panel);
#endif
}
