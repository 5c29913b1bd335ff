/*
 * Hands the whole name to libidn2, which allocates the result; it is copied, then freed here.
 */
#include "names.h"

#include <idn2.h>

namespace os {

std::optional<std::string> ascii_domain(const std::string& utf8) {
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(utf8.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK || !ascii) return std::nullopt;
    std::string out = ascii;
    idn2_free(ascii);
    return out;
}

}  // namespace os
