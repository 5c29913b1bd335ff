#pragma once

// The main window and its screens. A map of the menu, for the names that do not
// say what they do (the names are fixed by the program's own tests and history):
//
//   menu entry                     handler      file                  wait, then results
//   "What is my IP?"               ip           tools/ip.cpp          perc polls doip's worker
//   "Speed Test."                  dospeedtest  tools/speed.cpp       begintest, dotest, check_status
//   "Ping a Server."               doping       tools/ping.cpp        dopinging, waitforinfo
//   "Query Geo Location about…"    dowhois      tools/geo.cpp         offthread (the geo lookup,
//                                                                      despite its name)
//   "Perform a whois lookup."      actualwhois  tools/whois.cpp       offthread
//   "Program Settings."            settings     settings/settings.cpp savesettings; twitter
//                                                                      (settings/share.cpp) authorises
//   "Exit."                        closeme      mywin.cpp
//
// What each tool does and the lines it reports live in the top-level tools/ (no
// wx; tessivo-cli calls the same functions); tesscore/tools/ holds only the
// prompts, waits and boxes.
// Every screen: screens/results.cpp (show_data, copyitem, copysummary, cshare's
// Share button) and screens/wait.cpp (waitscreen, offthread). endsettings is Back
// on a results screen and Cancel on the settings screen alike. t1 is a results
// screen's "Summary." box, cb6 the settings screen's "Run in portable mode." box.

#include "export.h"
#include "hooks.h"

#include <context.h>

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class wxTextCtrl;
class wxCheckBox;
class wxGauge;
class wxTimer;
class wxListEvent;
class wxCommandEvent;
class wxTimerEvent;

namespace ui { class ReportList; }
namespace tesscore { struct UpdateDownload; }

// The one main window. Every screen is a panel inside it.
class TESSCORE_API Mywin : public wxFrame {
public:
    Mywin(wxWindow* parent, const wxString& title, tesscore::Hooks with = {});
    ~Mywin() override;

    void mainscreen();
    // Saves the settings and destroys the window, which ends the program.
    void closeme();
    void menuitems(wxListEvent& event);
    void settings();
    // Starts the Twitter PIN authorisation.
    void twitter();
    // The one text prompt: returns the field's text however the dialog was closed.
    wxString ask(const wxString& message);
    // Back (results screen) and Cancel (settings screen): clears the task's
    // slots, removes the screen and returns to the main menu.
    void endsettings();
    // Applies the portable box, writes the settings file and leaves the screen.
    void savesettings();
    void show_data(const std::vector<std::string>& lines);
    void copysummary();
    void copyitem();
    // Posts the task's share text to the user's Twitter account.
    void cshare();
    // Geo-location lookup (the name is historical; WHOIS is actualwhois).
    void dowhois();
    void actualwhois();
    // What is my IP: its wait screen, its poll, and its worker.
    void ip();
    void perc();
    // The workers run with the context the check started with.
    void doip(const tools::Context& context);
    void doping();
    void dopinging(const tools::Context& context, const std::string& ip, long long port);
    void waitforinfo();
    void dospeedtest();
    void begintest();
    void dotest(const tools::Context& context);
    void check_status();
    // Runs work on a worker behind the wait screen, so that the window keeps
    // answering (and a close is never lost); what work returns then runs on the
    // GUI thread, back on the screen the wait was started from. work must not
    // touch a window; what it returns may.
    void offthread(std::function<std::function<void()>()> work);
    // The wait screen's poll for that hand-over.
    void check_handover();
    // Asks the maker's site for the published version and offers it; true when
    // an accepted update has taken the window, so no menu is to be built.
    bool updatecheck();
    // The update download screen for that version, and its 500 ms tick.
    void update(const std::string& new_version);
    void download_update();

    // Lays out, centres, shows, maximises and fits the window: how every screen ends.
    void present();

    // What a check started now runs with: the services as they are now, this
    // window's limits and its cancel flag.
    tools::Context context() const;
    // Every service's limits and the WHOIS budget (tests shorten them).
    tools::Limits limits;

    // One keyboard shortcut of a screen: modifier, key code, and what it does.
    struct Key {
        int flags;
        int code;
        void (Mywin::*action)();
    };
    // Gives the current screen its shortcuts on fresh command identifiers,
    // withdrawing those of the previous screen.
    void setkeys(std::initializer_list<Key> keys);
    // Withdraws the current screen's shortcuts, so none can reach a screen that is gone.
    void clearkeys();
    // Hides the menu and shows a wait screen: a label, a named gauge with the
    // focus, and dtimer ticking every 500 ms into tick.
    void waitscreen(const wxString& label, const wxString& gauge_name, void (Mywin::*tick)());
    // Replaces dtimer with a new timer owned by the window whose ticks call tick.
    void newtimer(void (Mywin::*tick)());

    wxPanel* panel = nullptr;   // the main menu
    wxPanel* panel2 = nullptr;  // the current secondary screen
    ui::ReportList* menu = nullptr;
    ui::ReportList* info = nullptr;
    wxTextCtrl* t1 = nullptr;
    wxCheckBox* cb6 = nullptr;
    wxGauge* progress = nullptr;
    wxTimer* dtimer = nullptr;
    std::string version;  // the version being downloaded
    std::unique_ptr<tesscore::UpdateDownload> download;  // the update download under way
    wxString entry;       // the menu entry whose screens are showing: it names them
    tesscore::Hooks hooks;  // what the window asks of the desktop; set before the first screen
    // How long a retired screen outlives its successor's focus: long enough for
    // a screen reader under load to compare the old focus with the new one.
    static constexpr int screen_afterlife_ms = 3000;
    // The summary box's size where the display has room for it.
    static wxSize summary_size(const wxWindow* on) { return on->FromDIP(wxSize(200, 800)); }

#ifdef __WXMSW__
    // Keeps the focus where it is when the window is restored (mywin_msw.cpp);
    // a Windows hook of wxFrame, so it can only be declared here.
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#endif

private:
    // Retires a screen's panel: hidden once the next screen holds the focus,
    // destroyed screen_afterlife_ms later.
    void dropscreen(wxPanel*& which);
    void reapscreens();
    // The end of an update download: checks, announces and opens the installer.
    enum class Ending { exhausted, broken, stalled };
    void finishupdate(Ending how);
    // mainscreen, once the current tick has returned.
    void backtomenu();
    // Says the download could not be verified and goes back to the menu.
    void refuse(const tesscore::UpdateDownload& d);
    std::string refused_version;  // not offered again while this window lives
    // Makes the frame's sizer hold that screen alone, and lays it out.
    void holdscreen(wxWindow* screen);

    // Set by closeme: the window's workers end, and the process with them.
    std::shared_ptr<std::atomic<bool>> cancel_;
    struct Handover;
    std::shared_ptr<Handover> handover_;
    wxWeakRef<wxWindow> returning_focus_;  // while what follows a wait runs
    bool closing_ = false;
    std::vector<wxWeakRef<wxPanel>> retired_;
    wxTimer* reaper_ = nullptr;
    void onkey(wxCommandEvent& event);
    void ontimer(wxTimerEvent& event);
    void (Mywin::*tick_)() = nullptr;
    std::map<int, void (Mywin::*)()> keys_;
};


// The main menu's entries, in list order, as written (English).
namespace tesscore {
TESSCORE_API extern const wxString menu_entries[7];
// The entry at index in the user's language, as the list shows it.
TESSCORE_API wxString menu_entry(int index);
}
