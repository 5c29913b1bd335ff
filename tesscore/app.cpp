/*
 * Carries what wx reports and what event handlers throw into the program's own logs. OnInit
 * installs the log target and the assert handler before it loads translations, so wx messages from
 * that step are already caught. The two exception overrides rethrow the exception in flight to
 * describe it.
 */
#include "app.h"
#include "translations.h"

#include <faultlog.h>
#include <spdlog/spdlog.h>

#include <wx/log.h>

namespace tesscore {

namespace {

class RootLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        spdlog::level::level_enum l;
        switch (level) {
        case wxLOG_FatalError:
        case wxLOG_Error: l = spdlog::level::err; break;
        case wxLOG_Warning: l = spdlog::level::warn; break;
        case wxLOG_Message:
        case wxLOG_Status:
        case wxLOG_Info: l = spdlog::level::info; break;
        default: l = spdlog::level::debug; break;
        }
        // A logger named "wx" that writes through the root log's current sinks.
        auto root = spdlog::default_logger();
        // Built anew for each record, so a change of the root log's sinks or level holds from the
        // next wx message on.
        spdlog::logger wx("wx", root->sinks().begin(), root->sinks().end());
        wx.set_level(root->level());
        wx.log(l, "{}", msg.utf8_string());
    }
};

void assert_to_log(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
    spdlog::error("wx assertion failed: {} in {} ({}:{}): {}", cond.utf8_string(), func.utf8_string(),
                  file.utf8_string(), line, msg.utf8_string());
}

void log_current_failure(const char* where) {
    faultpost::log_error(std::string("Failure in ") + where,
                         "  in " + std::string(where) + "\n" + faultpost::describe_current_exception());
}

}  // namespace

void route_wx_log() {
    // SetActiveTarget hands back the previous target, which the caller then owns; deleting null is
    // harmless.
    delete wxLog::SetActiveTarget(new RootLog);
    wxSetAssertHandler(assert_to_log);
}

bool App::OnInit() {
    route_wx_log();
    use_translations();
    return true;
}

bool App::OnExceptionInMainLoop() {
    try {
        // A bare throw needs an exception being handled: wx calls this from its catch block.
        throw;
    } catch (...) {
        log_current_failure("an event handler");
    }
    // True keeps the event loop running; false would end it.
    return true;
}

void App::OnUnhandledException() {
    try {
        throw;
    } catch (...) {
        log_current_failure("an event handler");
    }
}

}  // namespace tesscore
