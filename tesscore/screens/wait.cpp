// The wait screen and its 500 ms poll of the worker's slots.
#include "../mywin.h"
#include "../ui/accessible.h"

#include <appstate.h>

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

void Mywin::waitforinfo() { waitscreen("Please Wait.", "Getting your data.", &Mywin::check_status); }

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
