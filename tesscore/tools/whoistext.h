#pragma once

// How a WHOIS record reads on the results screen.

#include "../export.h"

#include <record.h>

#include <string>
#include <vector>

namespace whoistext {

// YYYY-MM-DD hh:mm:ss, then .ffffff when there are microseconds and ±hh:mm when there is a zone.
TESSCORE_API std::string date(const whois::DateTime& d);

// A text in single quotes (double quotes when it holds a ' and no "), with
// backslashes, the quote and control characters escaped.
TESSCORE_API std::string quoted(const std::string& text);

// A field's value: a text as it is, a date-time as above, a list in brackets
// with its items quoted (dates as above) and separated by ", ".
TESSCORE_API std::string value(const whois::Value& v);

// One "Label: value" line per field that holds something, in field order.
TESSCORE_API std::vector<std::string> lines(const whois::Record& record);

}  // namespace whoistext
