// The results screen every tool ends on, and Back.
#include "../mywin.h"
#include "../ui/accessible.h"
#include "../ui/buttons.h"
#include "../ui/clipboard.h"
#include "../ui/inform.h"
#include "../ui/reportlist.h"
#include "../ui/shown.h"

#include <appstate.h>
#include <text.h>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <functional>

namespace {

// Puts the text on the clipboard, or tells the user it could not.
bool copied_or_said(const std::string& text) {
    if (clipboard::copy(text)) return true;
    ui::inform(_("The clipboard could not be opened, so nothing was copied. Please try again."), _("Error."));
    return false;
}

// A timer that calls back itself: as an event its tick would also reach the
// frame's handler of dtimer, which is bound to any timer's ticks.
class CallbackTimer : public wxTimer {
public:
    explicit CallbackTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
    void Notify() override { tick_(); }

private:
    std::function<void()> tick_;
};

}  // namespace

void Mywin::show_data(const std::vector<std::string>& lines) {
    panel2 = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    wxString name = _("Results.");
    if (!entry.empty())
        // TRANSLATORS: a results screen's name; %s is the main menu entry that led there ("Speed Test.").
        name = wxString::Format(_("%s Results."), entry);
    ui::SetScreenName(panel2, name);
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    const int flags = wxEXPAND | wxALIGN_LEFT | wxALL;
    const wxString heading = _("Information:");
    hbox->Add(new wxStaticText(panel2, wxID_ANY, heading), 0, flags, 5);
    // TRANSLATORS: the results list's name, as a screen reader reads it.
    info = new ui::ReportList(panel2, heading, _("Information."));
    hbox->Add(info, 1, flags, 5);
    info->SetFocus();
    info->Freeze();  // one redraw for a long report, not one per row
    for (size_t i = 0; i < lines.size(); ++i) info->insert_row(static_cast<long>(i), ui::Shown(lines[i]));
    info->fit_column();
    info->Thaw();
    if (!lines.empty()) {
        info->focus_row(0);
        info->select_row(0);
    }
    ui::AddButton(panel2, hbox, flags, _("Copy."), [this] { copyitem(); });

    const appstate::Value summary = g.summary.load();
    if (!(summary == 0)) {
        hbox->Add(new wxStaticText(panel2, wxID_ANY, _("Summary:")), 0, flags, 5);
        t1 = new wxTextCtrl(panel2, wxID_ANY, wxEmptyString, wxDefaultPosition, summary_size(panel2), wxTE_MULTILINE);
        // TRANSLATORS: the summary box's name, as a screen reader reads it.
        ui::SetAccessibleName(t1, _("Summary."));
        // On Windows wx hands Ctrl+C in a text box to the box, never to the
        // window's shortcuts: with nothing selected there it is the row copy here.
        t1->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
            if (e.GetModifiers() == wxMOD_CONTROL && e.GetKeyCode() == 'C' && !t1->CanCopy())
                copyitem();
            else
                e.Skip();
        });
        t1->SetValue(wxString::FromUTF8(summary.is_lines() ? text::joined(summary.lines(), "\n") : ""));
        hbox->Add(t1, 1, flags, 5);
        ui::AddButton(panel2, hbox, flags, _("Copy Summary."), [this] { copysummary(); });
    }
    if (!(g.share == 0) && !(g.userkey == 0)) ui::AddButton(panel2, hbox, flags, _("Share."), [this] { cshare(); });
    ui::AddButton(panel2, hbox, flags, _("Back."), [this] { endsettings(); });

    setkeys({{wxACCEL_CTRL, 'c', &Mywin::copyitem}, {wxACCEL_ALT, 'B', &Mywin::endsettings}});
    vbox->Add(hbox, 0, 0, 0);
    panel2->SetSizer(vbox);
    present();
}

void Mywin::copyitem() {
    // Ctrl+C in a text box copies what is selected there, as in any text box.
    if (auto* text = wxDynamicCast(wxWindow::FindFocus(), wxTextCtrl); text && text->CanCopy()) {
        text->Copy();
        return;
    }
    if (!info) return;
    const long row = info->focused_row();
    if (row < 0) return;
    const bool copied = copied_or_said(info->row_text(row).utf8_string());
    info->SetFocus();
    if (copied) ui::inform(_("Item copied to the clipboard."), _("Success!"));
}

void Mywin::copysummary() {
    const appstate::Value summary = g.summary.load();
    // From the slot, not the box: what the user typed there is not the summary.
    if (copied_or_said(summary.is_lines() ? text::joined(summary.lines(), "\r\n") : ""))
        ui::inform(_("Summary copied to the clipboard."), _("Success!"));
}

void Mywin::endsettings() {
    g.share.store(0);
    g.summary.store(0);
    g.showinfo.store(0);
    clearkeys();
    info = nullptr;
    t1 = nullptr;
    cb6 = nullptr;
    entry.clear();
    // The menu takes the focus before the screen goes, so that a screen reader
    // announces the menu, and the frame's sizer holds the menu again.
    wxPanel* leaving = panel2;
    panel2 = nullptr;
    panel->Show();
    menu->SetFocus();
    holdscreen(panel);
    dropscreen(leaving);
}

void Mywin::setkeys(std::initializer_list<Key> keys) {
    clearkeys();
    std::vector<wxAcceleratorEntry> entries;
    for (const Key& k : keys) {
        const int id = wxWindow::NewControlId();
        keys_[id] = k.action;
        Bind(wxEVT_MENU, &Mywin::onkey, this, id);
        entries.emplace_back(k.flags, k.code, id);
    }
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void Mywin::clearkeys() {
    SetAcceleratorTable(wxNullAcceleratorTable);
    for (const auto& [id, action] : keys_) {
        Unbind(wxEVT_MENU, &Mywin::onkey, this, id);
        wxWindow::UnreserveControlId(id);
    }
    keys_.clear();
}

void Mywin::onkey(wxCommandEvent& event) {
    const auto it = keys_.find(event.GetId());
    if (it != keys_.end()) (this->*(it->second))();
}

void Mywin::dropscreen(wxPanel*& which) {
    if (!which) return;
    // A screen reader handles focus events a little later, and announces the
    // new screen's name and rows only if the object that had the focus still
    // exists then: a screen stays up until the next one holds the focus
    // (present() hides it then), and lives on hidden for a while after.
    if (!which->IsDescendant(wxWindow::FindFocus())) which->Hide();
    retired_.push_back(which);
    if (!reaper_) reaper_ = new CallbackTimer([this] { reapscreens(); });
    reaper_->StartOnce(screen_afterlife_ms);
    which = nullptr;
}

void Mywin::reapscreens() {
    wxWindow* focus = wxWindow::FindFocus();
    std::vector<wxWeakRef<wxPanel>> keep;
    for (const auto& screen : retired_) {
        if (!screen) continue;
        // Nothing else has taken the focus yet: the screen must stay its holder.
        if (screen->IsDescendant(focus)) keep.push_back(screen);
        else screen->Destroy();
    }
    retired_ = std::move(keep);
    if (!retired_.empty()) reaper_->StartOnce(screen_afterlife_ms);
}
