// The list on Windows: the native list view in report mode.
#include "reportlist.h"

#include "accessible.h"

#include <wx/msw/wrapcctl.h>

#include <vector>

namespace ui {

ReportList::ReportList(wxWindow* parent, const wxString& heading, const wxString& name)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL) {
    InsertColumn(0, heading);
    SetMinSize(full_min_size(this));
    SetAccessibleName(this, name);
}

void ReportList::insert_row(long row, const wxString& text) { InsertItem(row, text); }

void ReportList::fit_column() {
    // The native list keeps the column as it was made (GTK's grows by itself): a
    // long row would be cut, its end out of reach for someone reading it enlarged.
    // At least the heading's width or the whole list's, more for a longer row.
    SetColumnWidth(0, wxLIST_AUTOSIZE);
    const int rows = GetColumnWidth(0);
    SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
    if (GetColumnWidth(0) < rows) SetColumnWidth(0, rows);
}

wxString ReportList::row_text(long row) const {
    // wx reads at most 511 characters of a row; the control holds them all.
    std::vector<wchar_t> buf(1024);
    for (;;) {
        LVITEMW item{};
        item.pszText = buf.data();
        item.cchTextMax = static_cast<int>(buf.size());
        const auto n = static_cast<size_t>(
            ::SendMessageW(static_cast<HWND>(GetHWND()), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
        if (n + 1 < buf.size()) return wxString(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

wxSize ReportList::DoGetBestSize() const { return full_min_size(this); }

long ReportList::focused_row() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }

void ReportList::focus_row(long row) {
    SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
}

void ReportList::select_row(long row) { SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }

long ReportList::selected_row() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

int ReportList::column_width() const { return GetColumnWidth(0); }

}  // namespace ui
