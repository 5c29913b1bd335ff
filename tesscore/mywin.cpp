#include "mywin.h"

#include "ui/accessible.h"
#include "ui/clipboard.h"
#include "ui/outside.h"
#include "ui/reportlist.h"
#include "update/installer.h"

#include <appstate.h>
#include <settingsfile.h>
#include <spdlog/spdlog.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// A window's cancel flag, kept as long as the process runs: a transfer the
// window abandoned (an update download) may still look at it after the window
// has gone.
std::shared_ptr<std::atomic<bool>> lasting_flag() {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<std::atomic<bool>>> kept;
    std::lock_guard lock(mutex);
    return kept.emplace_back(std::make_shared<std::atomic<bool>>(false));
}

// The results screen's summary box: its one multi-line text box.
bool is_summary_box(wxWindow* w) {
    auto* box = dynamic_cast<wxTextCtrl*>(w);
    return box && box->IsMultiLine();
}

// A box sizer gives each control of proportion 1 at least the widest one's
// minimum, so a list's 440 px comes once for every button beside it: the results
// screen's row can ask for more than the display has, and Windows keeps a window
// within the display, cutting the row off. Its lists, and then the summary box
// too, give up width until the row fits in room; never so far that a button
// beside them would be narrower than its text.
void narrow_lists_to(wxWindow* screen, int room) {
    wxSizer* sizer = screen->GetSizer();
    std::vector<std::pair<wxWindow*, int>> narrowing;  // with the width each asks for at most
    int floor = 0;
    for (wxWindow* child : screen->GetChildren()) {
        if (dynamic_cast<ui::ReportList*>(child))
            narrowing.emplace_back(child, ui::ReportList::full_min_size(screen).GetWidth());
        else if (is_summary_box(child))
            narrowing.emplace_back(child, Mywin::summary_size(screen).GetWidth());
        else if (dynamic_cast<wxButton*>(child))
            floor = std::max(floor, child->GetBestSize().GetWidth());
    }
    if (!sizer || narrowing.empty()) return;
    auto row_width = [&](int width) {
        for (auto [control, most] : narrowing) control->SetMinSize(wxSize(std::min(width, most), control->GetMinHeight()));
        return sizer->GetMinSize().GetWidth();
    };
    int wide = 0;
    for (auto [control, most] : narrowing) wide = std::max(wide, most);
    int narrow = std::min(floor, wide);
    if (row_width(wide) <= room) return;
    if (row_width(narrow) > room) {
        // Too narrow a display even so (1920 pixels at 200 %): the buttons take
        // the width their own text needs, no longer the widest control's.
        for (wxWindow* child : screen->GetChildren())
            if (dynamic_cast<wxButton*>(child))
                if (wxSizerItem* item = sizer->GetItem(child, true)) item->SetProportion(0);
        if (row_width(narrow) > room) return;
    }
    while (narrow < wide) {  // the widest controls whose row still fits
        const int mid = (narrow + wide + 1) / 2;
        if (row_width(mid) <= room) narrow = mid;
        else wide = mid - 1;
    }
    row_width(narrow);
}

// The summary box asks for 800 px of height, more than a 768-line display has
// room for once the title bar and panel are counted: it gives up height, never
// below a quarter of what it asked, until the screen fits.
void shorten_summaries_to(wxWindow* screen, int room) {
    wxSizer* sizer = screen->GetSizer();
    if (!sizer) return;
    for (wxWindow* box : screen->GetChildren()) {
        if (!is_summary_box(box)) continue;
        const int over = sizer->GetMinSize().GetHeight() - room;
        if (over <= 0) return;
        const wxSize min = box->GetMinSize();
        const int least = Mywin::summary_size(screen).GetHeight() / 4;
        box->SetMinSize(wxSize(min.GetWidth(), std::max(std::min(least, min.GetHeight()), min.GetHeight() - over)));
    }
}

}  // namespace

const wxString tesscore::menu_entries[7] = {
    // TRANSLATORS: the main menu's entries. Each also names the screens it
    // leads to; a screen reader reads the full stops.
    wxTRANSLATE("What is my IP?"),
    wxTRANSLATE("Speed Test."),
    wxTRANSLATE("Ping a Server."),
    wxTRANSLATE("Query Geo Location about an IP address or Domain."),
    wxTRANSLATE("Perform a whois lookup."),
    wxTRANSLATE("Program Settings."),
    wxTRANSLATE("Exit."),
};

wxString tesscore::menu_entry(int index) { return wxGetTranslation(menu_entries[index]); }

Mywin::Mywin(wxWindow* parent, const wxString& title, tesscore::Hooks with)
    : hooks(std::move(with)), cancel_(lasting_flag()) {
    g.frame = this;
    ui::NameApplication("Tessivo");
    Create(parent, wxID_ANY, title, wxDefaultPosition, wxWindow::FromDIP(wxSize(350, 250), parent));
    SetName(_("Tessivo. By Corvalen."));
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { closeme(); });
    ui::OnDestroyedFromOutside(this, [this] { closeme(); });
    ui::NameMessageBoxesByCaption();
    mainscreen();
}


Mywin::~Mywin() {
    // The timers belong to the window but are no children of it.
    delete dtimer;
    delete reaper_;
}

void Mywin::present() {
    // A frame without a sizer lays out nothing once it has two panels (the hidden
    // menu and the new screen), and Fit() would shrink it to a default-sized panel:
    // the frame's sizer holds whichever screen is showing.
    wxWindow* screen = panel2 && panel2->IsShown() ? panel2 : panel;
    // A screen on its way out stays up until the next one holds the focus (dropscreen).
    for (const auto& old : retired_)
        if (old && old != screen) old->Hide();
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    narrow_lists_to(screen, area.GetWidth() - (GetSize().GetWidth() - GetClientSize().GetWidth()));
    shorten_summaries_to(screen, area.GetHeight() - (GetSize().GetHeight() - GetClientSize().GetHeight()));
    holdscreen(screen);
    Centre();
    Show();
    Maximize();
    Fit();
}

tools::Context Mywin::context() const {
    tools::Context c = tools::context_of(g.services, g.version, tools::rdap_cache_folder(appstate::home_folder()));
    c.limits = limits;
    c.cancel = cancel_;
    return c;
}

void Mywin::holdscreen(wxWindow* screen) {
    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    if (screen) frame_sizer->Add(screen, 1, wxEXPAND);
    SetSizer(frame_sizer);
    // Laid out in a frame still sized for the last screen (a wait screen is one
    // line high), a list would get less than its scroll bar needs; GTK warns and
    // draws nothing sound. The frame grows first, and the window manager follows.
    const wxSize have = GetClientSize();
    wxSize need = frame_sizer->GetMinSize();
    if (need.GetWidth() > have.GetWidth() || need.GetHeight() > have.GetHeight()) {
        need.IncTo(have);
        SetClientSize(need);
    }
    Layout();
}

void Mywin::mainscreen() {
    if (updatecheck()) return;
    if (hooks.on_menu_build) hooks.on_menu_build();

    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    const wxString name = _("Main Menu.");
    ui::SetScreenName(panel, name);
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    hbox->Add(new wxStaticText(panel, wxID_ANY, name), 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    menu = new ui::ReportList(panel, name, name);
    hbox->Add(menu, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    menu->SetFocus();
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &Mywin::menuitems, this, menu->GetId());
    for (int i = 0; i < 7; ++i) menu->insert_row(i, tesscore::menu_entry(i));
    menu->fit_column();
    menu->focus_row(0);
    menu->select_row(0);
    vbox->Add(hbox, 0, 0, 0);
    panel->SetSizer(vbox);
    present();
}

void Mywin::closeme() {
    if (closing_) return;
    closing_ = true;
    // Whatever a worker waits for ends now, so that the process can end with the window.
    cancel_->store(true);
    if (dtimer) dtimer->Stop();
    if (reaper_) reaper_->Stop();
    try {
        settingsfile::save();
    } catch (const std::exception& e) {
        // Closing must never be blocked; the failure is on record.
        spdlog::error("The settings could not be saved on exit: {}", e.what());
    }
    // wx empties the clipboard as the program ends: a copied line would be lost.
    clipboard::keep();
    Destroy();
}

void Mywin::menuitems(wxListEvent& event) {
    const wxString text = event.GetText();
    // Dispatch goes by the entry's text, in the language the list shows it in:
    // the texts are the contract with the list.
    static constexpr void (Mywin::*handlers[7])() = {&Mywin::ip,          &Mywin::dospeedtest, &Mywin::doping,
                                                     &Mywin::dowhois,     &Mywin::actualwhois, &Mywin::settings,
                                                     &Mywin::closeme};
    for (int i = 0; i < 7; ++i) {
        if (text == tesscore::menu_entry(i)) {
            entry = text;
            (this->*handlers[i])();
            return;
        }
    }
}
