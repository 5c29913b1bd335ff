// wx/testing.h reporting through GoogleTest, never blocking, plus waits with deadlines.
#pragma once

#include <winsock_first.h>  // before wx's windows.h

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <functional>
#include <ostream>

// GoogleTest would print a wxString as a list of code points.
inline void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.utf8_string() << '"'; }

class GTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook  // must precede wx/testing.h
#include <wx/testing.h>

// While set, dialogs shown outside wxTEST_DIALOG really show: for the few tests
// that ask a real dialog what it tells a screen reader, and close it themselves.
inline bool& RealDialogsShown() {
    static bool shown = false;
    return shown;
}

// The hook every wxTEST_DIALOG creates: failures are reported at the
// wxTEST_DIALOG's line, and an unexpected dialog is cancelled instead of shown.
class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), m_file(file), m_line(line) {}

protected:
    int Enter(wxDialog* dlg) override {
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc;
    }
    void ReportFailure(const wxString& msg) override { ADD_FAILURE_AT(m_file, m_line) << msg.utf8_string(); }

private:
    const char* const m_file;
    const int m_line;
};

// Runs the real event loop until pred() holds or timeoutMs passes.
inline bool RunLoopUntil(const std::function<bool()>& pred, long timeoutMs = 3000) {
    wxStopWatch sw;
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    wxGUIEventLoop ownLoop;
    wxEventLoopActivator activate(active ? active : &ownLoop);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!pred()) {
        if (sw.Time() >= timeoutMs) return pred();
        loop->DispatchTimeout(10);
        wxTheApp->ProcessPendingEvents();
        // What a running loop does between messages: GTK's does it inside the
        // dispatch, MSW's only in Run(), and a Destroy()ed window goes only then.
        if (!loop->Pending()) loop->ProcessIdle();
    }
    return true;
}

// Lets the loop run for a while with nothing to wait for (layout, realisation).
inline void Settle(long ms = 100) { RunLoopUntil([] { return false; }, ms); }

// The first wxTextCtrl among win's direct children (a wxTextEntryDialog's field).
inline wxTextCtrl* FindTextField(wxWindow* win) {
    for (wxWindow* child : win->GetChildren())
        if (auto* field = wxDynamicCast(child, wxTextCtrl)) return field;
    return nullptr;
}

// Answers a message box after checking its caption, its text and that it really
// has the button being pressed.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(const wxString& caption, const wxString& text, int button)
        : m_caption(caption), m_text(text), m_button(button) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(m_caption, dlg->GetCaption());
        EXPECT_EQ(m_text, dlg->GetMessage());
        EXPECT_TRUE(HasButton(dlg->GetMessageDialogStyle(), m_button))
            << "message box \"" << m_text.utf8_string() << "\" has no button with id " << m_button;
        return m_button;
    }
    wxString GetDefaultDescription() const override { return "message box \"" + m_text + "\""; }

private:
    static bool HasButton(long style, int id) {
        switch (id) {
        case wxID_YES:
        case wxID_NO: return (style & wxYES_NO) != 0;
        case wxID_OK: return (style & wxOK) != 0 || (style & wxYES_NO) == 0;
        case wxID_CANCEL: return (style & wxCANCEL) != 0;
        default: return false;
        }
    }
    wxString m_caption, m_text;
    int m_button;
};

// Answers a wxTextEntryDialog as a user would: type into the field, then press
// the button. As with the real dialog, only OK copies the field into GetValue().
class ExpectTextEntry : public wxExpectModalBase<wxTextEntryDialog, ExpectTextEntry> {
public:
    explicit ExpectTextEntry(const wxString& typed, int button = wxID_OK) : m_typed(typed), m_button(button) {}

protected:
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        wxTextCtrl* field = FindTextField(dlg);
        if (!field) {
            ADD_FAILURE() << "text entry dialog has no text field";
            return wxID_CANCEL;
        }
        field->SetValue(m_typed);
        if (m_button == wxID_OK && !dlg->TransferDataFromWindow()) return wxID_CANCEL;
        return m_button;
    }

private:
    wxString m_typed;
    int m_button;
};
