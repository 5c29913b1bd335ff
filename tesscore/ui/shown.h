#pragma once

#include <text.h>

#include <wx/string.h>

#include <string>

namespace ui {

// Text that came from outside (a server's reply, a record, a file), as a row,
// a box or a message may show it: no control or bidi character survives.
inline wxString Shown(const std::string& outside) { return wxString::FromUTF8(text::printable(outside)); }

}  // namespace ui
