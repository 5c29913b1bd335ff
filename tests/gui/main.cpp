// GoogleTest main with a live application object of the program's own class.
#include "wx_gtest.h"

#include <app.h>
#include <utf8.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#ifdef __WXGTK__
#include <glib.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <appstate.h>
#include <fakes.h>

namespace {

// Registered for the whole run; hooks of wxTEST_DIALOG are asked first, so this
// one only sees dialogs shown outside any wxTEST_DIALOG.
class UnexpectedDialogGuard : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dlg) override {
        if (RealDialogsShown()) return wxID_NONE;
        ADD_FAILURE() << "Unexpected modal dialog \"" << dlg->GetTitle().utf8_string()
                      << "\" shown outside wxTEST_DIALOG";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// A wx assert would otherwise pop up a blocking GTK dialog.
void GTestAssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assert failed: " << cond.utf8_string() << " in "
                                          << func.utf8_string() << ": " << msg.utf8_string();
}

#ifdef __WXGTK__
// A critical warning from GTK or GLib is a broken assumption (a widget given
// less than its minimum, an object asked about after it is gone): the test
// that caused it fails, whatever else it checks.
void FailOnCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    g_log_default_handler(domain, level, message, data);
    if (level & G_LOG_LEVEL_CRITICAL) ADD_FAILURE() << (domain ? domain : "") << "-CRITICAL: " << message;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no display

    // The program writes its settings under the home folder and the working
    // folder: give every run its own of both.
    const std::string home = fakes::make_temp_dir("tessivo-home");
    fakes::set_home(home);
    std::filesystem::current_path(utf8::to_path(home));
    // Every main menu begins with the update check: here it finds nobody at the
    // maker's site, unless a test puts a fake there.
    g.services.maker_http = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    g.services.maker_https = "https://127.0.0.1:" + std::to_string(fakes::refused_port());

    wxApp::SetInstance(new tesscore::App);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "wxWidgets could not start (no DISPLAY? run under xvfb-run -a)\n");
        return 2;
    }
    wxSetAssertHandler(GTestAssertHandler);
#ifdef __WXGTK__
    for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Atk", "Pango"})
        g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                          FailOnCritical, nullptr);
#endif

    int rc;
    {
        UnexpectedDialogGuard guard;
        guard.Register();
        rc = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(utf8::to_path(home), ec);
    return rc;
}
