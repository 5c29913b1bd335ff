#include "clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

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
#ifdef __WXMSW__
    // wx turns "\r\n" into "\n" as it reads; other programs get the text as it is.
    if (!::OpenClipboard(nullptr)) return {};
    std::string out;
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(::GlobalLock(h))) {
            out = wxString(text).utf8_string();
            ::GlobalUnlock(h);
        }
    }
    ::CloseClipboard();
    return out;
#else
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return {};
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return {};
    return data.GetText().utf8_string();
#endif
}

}  // namespace clipboard
