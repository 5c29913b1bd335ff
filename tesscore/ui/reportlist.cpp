#include "reportlist.h"

#include "accessible.h"

#include <wx/listctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#ifdef __WXMSW__
#include <wx/msw/wrapcctl.h>

#include <vector>
#endif

namespace ui {

wxSize ReportList::full_min_size(const wxWindow* on) { return on->FromDIP(wxSize(440, 200)); }

#ifdef __WXGTK__

ReportList::ReportList(wxWindow* parent, const wxString& heading, const wxString& name)
    : wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxDV_SINGLE | wxDV_ROW_LINES) {
    AppendTextColumn(heading, wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    AnswerRowHeaders();  // once, for every tree view of the program
    SetMinSize(full_min_size(this));
    SetAccessibleName(this, name);
    Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& e) {
        const int row = ItemToRow(e.GetItem());
        if (row == wxNOT_FOUND) return;
        wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, GetId());
        ev.SetEventObject(this);
        ev.m_itemIndex = row;
        wxListItem item;
        item.SetId(row);
        item.SetText(row_text(row));
        ev.SetItem(item);
        ProcessWindowEvent(ev);
    });
}

void ReportList::insert_row(long row, const wxString& text) {
    wxVector<wxVariant> values;
    values.push_back(wxVariant(text));
    InsertItem(static_cast<unsigned>(row), values);
}

void ReportList::fit_column() {}

long ReportList::row_count() const { return GetItemCount(); }

wxString ReportList::row_text(long row) const { return GetTextValue(static_cast<unsigned>(row), 0); }

long ReportList::focused_row() const {
    // Asked of GTK itself: without a cursor, wx answers with the first row.
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(const_cast<ReportList*>(this)->GtkGetTreeView()), &path, nullptr);
    if (!path) return -1;
    const long row = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    return row;
}

void ReportList::focus_row(long row) {
    // Not SetCurrentItem(): it does nothing when wx takes the first row for the
    // current one while GTK has no cursor at all, and Enter and Space act on
    // GTK's cursor row only.
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(GtkGetTreeView()), path, nullptr, FALSE);
    gtk_tree_path_free(path);
    EnsureVisible(RowToItem(static_cast<int>(row)));
}

void ReportList::select_row(long row) { SelectRow(static_cast<unsigned>(row)); }

long ReportList::selected_row() const { return GetSelectedRow(); }

int ReportList::column_width() const {
    GtkTreeView* view = GTK_TREE_VIEW(const_cast<ReportList*>(this)->GtkGetTreeView());
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
    return column ? gtk_tree_view_column_get_width(column) : 0;
}

#else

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

long ReportList::row_count() const { return GetItemCount(); }

wxString ReportList::row_text(long row) const {
#ifdef __WXMSW__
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
#else
    return GetItemText(row, 0);
#endif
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

#endif

}  // namespace ui
