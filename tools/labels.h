#pragma once

// The labels the results show for the fields of the geo and WHOIS lookups.

#include "export.h"

#include <string>

namespace tools {

// The label of a field's key, in the user's language: "Country code" for
// "countryCode", "Domain name" for "domain_name". Throws
// std::invalid_argument for a key without a label.
TOOLS_API std::string translate(const std::string& item);

// A results line of such a label and a field's value: "Country: Austria".
TOOLS_API std::string labelled(const std::string& label, const std::string& value);

}  // namespace tools
