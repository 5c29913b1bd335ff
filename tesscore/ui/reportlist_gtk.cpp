// The list on wxGTK: a wxDataViewListCtrl, whose GTK tree view screen readers can read.
#include "reportlist.h"

#include "accessible.h"

#include <gtk/gtk.h>

namespace ui {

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

wxString ReportList::row_text(long row) const { return GetTextValue(static_cast<unsigned>(row), 0); }

wxSize ReportList::DoGetBestSize() const { return wxDataViewListCtrl::DoGetBestSize(); }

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

}  // namespace ui
