#include "clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace clipboard {

bool copy(const std::string& text) {
    wxClipboardLocker lock;
    if (!lock) return false;
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

std::string paste() {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return data.GetText().utf8_string();
}

}  // namespace clipboard
