/*
 * Asks Windows for the preferred display languages in two calls, falling back to the one default
 * UI language when they yield none.
 */
#include "language.h"

#include "wide.h"

#include <windows.h>

namespace os {

std::vector<std::string> ui_languages() {
    std::vector<std::string> out;
    ULONG count = 0, size = 0;
    // With no buffer, this call only reports the length needed, in wide characters.
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        // Names one after another, each ended by a NUL, the list by another.
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
            // For "de-DE\0en-US\0\0", at goes 0, 6, 12, where the empty name ends the loop.
            for (size_t at = 0; at < names.size() && names[at];) {
                const size_t end = names.find(L'\0', at);
                out.push_back(from_wide(names.substr(at, end - at)));
                at = end == std::wstring::npos ? names.size() : end + 1;
            }
        }
    }
    if (out.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {0};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0)
            out.push_back(from_wide(name));
    }
    return out;
}

}  // namespace os
