// The wait screen and its 500 ms poll of the worker's slots.
#include "../mywin.h"
#include "../ui/accessible.h"
#include "../ui/inform.h"
#include "../ui/reportlist.h"
#include "../workers.h"

#include <appstate.h>

#include <wx/accel.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/translation.h>
#include <wx/weakref.h>

#include <mutex>

namespace {

// The wait screen of most tasks: its label, then its gauge's name.
wxString please_wait() { return _("Please Wait."); }
// TRANSLATORS: the name of a wait screen's progress bar, as a screen reader reads it.
wxString getting_your_data() { return _("Getting your data."); }

}  // namespace

void Mywin::waitforinfo() { waitscreen(please_wait(), getting_your_data(), &Mywin::check_status); }

void Mywin::waitscreen(const wxString& label, const wxString& gauge_name, void (Mywin::*tick)()) {
    panel2 = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    ui::SetScreenName(panel2, entry.empty() ? label : entry);
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    auto* text = new wxStaticText(panel2, wxID_ANY, label);
    hbox->Add(text, 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    progress = ui::NewFocusGauge(panel2, gauge_name, text);
    progress->SetFocus();
    panel->Hide();
    hbox->Add(progress, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    vbox->Add(hbox, 0, 0, 0);
    panel2->SetSizer(vbox);
    newtimer(tick);
    dtimer->Start(500);
    present();
}

void Mywin::check_status() {
    dtimer->Stop();
    if (g.showinfo == 0) {
        // The gauge takes the whole part: 33.7 shows as 33.
        const double percent = g.message.load().number();
        if (progress->GetValue() != percent) progress->SetValue(static_cast<int>(percent));
        dtimer->Start(500);
        return;
    }
    g.message.store(0);
    const appstate::Value result = g.showinfo.take();
    progress = nullptr;
    dropscreen(panel2);
    show_data(result.is_lines() ? result.lines() : appstate::Lines{});
}

void Mywin::newtimer(void (Mywin::*tick)()) {
    if (dtimer) {
        dtimer->Stop();
        Unbind(wxEVT_TIMER, &Mywin::ontimer, this, dtimer->GetId());
        delete dtimer;
    }
    dtimer = new wxTimer(this);
    tick_ = tick;
    Bind(wxEVT_TIMER, &Mywin::ontimer, this, dtimer->GetId());
}

void Mywin::ontimer(wxTimerEvent&) {
    if (tick_) (this->*tick_)();
}

namespace {

// What the worker hands over: written once by it, read by the poll.
struct Outcome {
    std::mutex mutex;
    bool ready = false;
    std::function<void()> next;

    void publish(std::function<void()> then) {
        std::lock_guard lock(mutex);
        next = std::move(then);
        ready = true;
    }
};

}  // namespace

// The window's side of a hand-over: never shared with the worker, so that its
// wx objects go on the GUI thread even when the worker outlives the window.
struct Mywin::Handover {
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    wxPanel* under = nullptr;  // the screen under the wait
    wxWeakRef<wxWindow> focus;  // where its focus was
    wxAcceleratorTable keys;    // its shortcuts
};

void Mywin::offthread(std::function<std::function<void()>()> work) {
    auto h = std::make_shared<Handover>();
    h->under = panel2;
    if (panel2) {
        if (wxWindow* f = wxWindow::FindFocus(); f && panel2->IsDescendant(f)) h->focus = f;
        // A wait that follows a prompt over the screen: the focus is the prompt's
        // until it has gone, so it goes back where the previous wait left it.
        else if (returning_focus_ && panel2->IsDescendant(returning_focus_)) h->focus = returning_focus_.get();
        // The screen's shortcuts would act on a screen that is not showing.
        if (const wxAcceleratorTable* keys = GetAcceleratorTable()) h->keys = *keys;
        SetAcceleratorTable(wxNullAcceleratorTable);
        panel2->Hide();
    }
    handover_ = h;
    tesscore::start_worker(
        [out = h->outcome, work = std::move(work)] { out->publish(work()); },
        [out = h->outcome] {
            out->publish([] { ui::inform(wxGetTranslation(tesscore::unexpected_failure), _("Error.")); });
        });
    // The wait screen of every task; the hand-over, not the exchange slots, ends it.
    waitscreen(please_wait(), getting_your_data(), &Mywin::check_handover);
}

void Mywin::check_handover() {
    dtimer->Stop();
    const std::shared_ptr<Handover> h = handover_;
    std::function<void()> next;
    {
        std::unique_lock lock(h->outcome->mutex);
        if (!h->outcome->ready) {
            lock.unlock();
            dtimer->Start(500);
            return;
        }
        next = std::move(h->outcome->next);
    }
    handover_.reset();
    progress = nullptr;
    wxPanel* leaving = panel2;
    panel2 = h->under;
    if (panel2) {
        // The screen under the wait comes back as it was, with its focus and
        // keys, before the wait screen goes (see endsettings) and before what
        // follows: a message over it, or the PIN prompt.
        panel2->Show();
        if (h->focus) h->focus->SetFocus();
        else panel2->SetFocus();
        SetAcceleratorTable(h->keys);
        holdscreen(panel2);
        // The focus is handed back even when GTK has not moved it yet: a message
        // that follows at once would otherwise give it back to the wait screen.
        leaving->Hide();
        dropscreen(leaving);
        returning_focus_ = h->focus;
        if (next) next();
        returning_focus_ = nullptr;
        return;
    }
    // From the menu: the results replace the wait screen directly, so that a
    // screen reader hears no menu in between; the menu comes back only if
    // nothing else took the window (a message, then the menu).
    dropscreen(leaving);
    if (next) next();
    if (!panel2 && !closing_) {
        panel->Show();
        menu->SetFocus();
        holdscreen(panel);
    }
}
