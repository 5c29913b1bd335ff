#include "clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace clipboard {

bool copy(const std::string& text) {
    // Opening it twice is an error in wx, not a second chance.
    if (wxTheClipboard->IsOpened()) return false;
    wxClipboardLocker lock;
    if (!lock) return false;
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

void keep() { wxTheClipboard->Flush(); }

std::string paste() {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return data.GetText().utf8_string();
}

}  // namespace clipboard
