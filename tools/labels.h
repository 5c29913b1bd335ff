#pragma once

// The labels the results show for the fields of the geo and WHOIS lookups.

#include "export.h"

#include <string>

namespace tools {

// "country Code" for "countryCode", "Domain Name" for "domain_name": the stored
// label in lower case with its first letter capitalised. Throws
// std::invalid_argument for a key without a label.
TOOLS_API std::string translate(const std::string& item);

}  // namespace tools
