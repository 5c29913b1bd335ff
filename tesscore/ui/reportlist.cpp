/*
 * Holds what both ports of the list share.
 */
#include "reportlist.h"

namespace ui {

// In DIPs: at 200% scaling on Windows, 880 by 400 pixels.
wxSize ReportList::full_min_size(const wxWindow* on) { return on->FromDIP(wxSize(440, 200)); }

long ReportList::row_count() const { return GetItemCount(); }

}  // namespace ui
