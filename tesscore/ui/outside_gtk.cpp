#include "outside.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace ui {

namespace {

gboolean destroyed(GtkWidget*, GdkEvent*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // Handled: GTK leaves the widget alone, and wx destroys it with the window.
    return TRUE;
}

void forget(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void OnDestroyedFromOutside(wxTopLevelWindow* window, std::function<void()> close) {
    g_signal_connect_data(window->GetHandle(), "destroy-event", G_CALLBACK(destroyed),
                          new std::function<void()>(std::move(close)), forget, GConnectFlags(0));
}

}  // namespace ui
