#include "hooks.h"

#include <wx/string.h>
#include <wx/utils.h>

namespace tesscore {

Hooks::Hooks()
    : open_in_browser([](const std::string& url) { return wxLaunchDefaultBrowser(wxString::FromUTF8(url)); }),
      open_file([](const std::string& path) { return wxLaunchDefaultApplication(wxString::FromUTF8(path)); }) {
    // Far above any installer of ours; an endless body ends here.
    installer_limits.max_size = std::int64_t{1} << 30;
}

}  // namespace tesscore
