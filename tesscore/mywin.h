#pragma once

#include "export.h"

#include <wx/frame.h>
#include <wx/string.h>

#include <string>

class wxPanel;
class wxTextCtrl;
class wxCheckBox;
class wxGauge;
class wxTimer;
class wxListEvent;

namespace ui { class ReportList; }

// The one main window. Every screen is a panel inside it.
class TESSCORE_API Mywin : public wxFrame {
public:
    Mywin(wxWindow* parent, const wxString& title);

    void mainscreen();
    // Saves the settings and destroys the window, which ends the program.
    void closeme();
    void menuitems(wxListEvent& event);

    // Lays out, centres, shows, maximises and fits the window: how every screen ends.
    void present();

    wxPanel* panel = nullptr;   // the main menu
    wxPanel* panel2 = nullptr;  // the current secondary screen
    ui::ReportList* menu = nullptr;
    ui::ReportList* info = nullptr;
    wxTextCtrl* t1 = nullptr;
    wxCheckBox* cb6 = nullptr;
    wxGauge* progress = nullptr;
    wxTimer* dtimer = nullptr;
    std::string version;  // the version being downloaded

private:
    bool closing_ = false;
};

// The main menu's entries, in list order.
TESSCORE_API extern const wxString menu_entries[7];
