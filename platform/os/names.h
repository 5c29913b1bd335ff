// International domain names as DNS asks for them.
#pragma once

#include <optional>
#include <string>

namespace os {

// The ASCII form of a UTF-8 domain name under IDNA2008's non-transitional
// rules: "faß.de" is its own name, xn--fa-hia.de, not "fass.de". Nothing when
// the text is no name that can be written so.
std::optional<std::string> ascii_domain(const std::string& utf8);

}  // namespace os
