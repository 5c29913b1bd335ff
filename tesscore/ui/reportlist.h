#pragma once

#include "../export.h"

#include <wx/listctrl.h>
#include <wx/string.h>

// A one-column report list that a screen reader can read. On GTK wx draws
// wxListCtrl itself and exposes no rows, so there it is a wxDataViewListCtrl
// (a native tree view); elsewhere it is the native wxListCtrl in report mode.
// Either way activation (Enter, double click) arrives as wxEVT_LIST_ITEM_ACTIVATED
// carrying the row and its text. Each port's file (reportlist_gtk.cpp,
// reportlist_msw.cpp) builds on its own base, hence the one choice here.
#ifdef __WXGTK__
#include <wx/dataview.h>
namespace ui { using ReportListBase = wxDataViewListCtrl; }
#else
namespace ui { using ReportListBase = wxListCtrl; }
#endif

namespace ui {

class TESSCORE_API ReportList : public ReportListBase {
public:
    // The column heading is also the list's window and accessible name.
    ReportList(wxWindow* parent, const wxString& heading, const wxString& name);
    // The size a list asks for at least, where the display has room for it.
    static wxSize full_min_size(const wxWindow* on);

    void insert_row(long row, const wxString& text);
    // Widens the column to its longest row, once the rows are in.
    void fit_column();
    long row_count() const;
    wxString row_text(long row) const;

    // The row holding the keyboard focus (the cursor), or -1.
    long focused_row() const;
    // Gives the row the focused state and scrolls it into view.
    void focus_row(long row);
    void select_row(long row);
    long selected_row() const;
    // The column's width in pixels as the list lays it out now.
    int column_width() const;

protected:
    // wx would ask for the native list's whole column width: a long row would
    // widen the window past the screen instead of scrolling in the list. The
    // tree view keeps its own.
    wxSize DoGetBestSize() const override;
};

}  // namespace ui
