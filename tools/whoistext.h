#pragma once

// How a WHOIS lookup is made, and how its record reads on the results screen.

#include "context.h"
#include "export.h"
#include "outcome.h"

#include <lookup.h>
#include <record.h>

#include <string>
#include <vector>

namespace tools::whois {

// YYYY-MM-DD hh:mm:ss, then .ffffff when there are microseconds and ±hh:mm when there is a zone.
TOOLS_API std::string date(const ::whois::DateTime& d);

// A text in single quotes (double quotes when it holds a ' and no "), with
// backslashes, the quote and control characters escaped.
TOOLS_API std::string quoted(const std::string& text);

// A field's value: a text as it is, a date-time as above, a list in brackets
// with its items quoted (dates as above) and separated by ", ".
TOOLS_API std::string value(const ::whois::Value& v);

// One "Label: value" line per field that holds something, in field order.
TOOLS_API std::vector<std::string> lines(const ::whois::Record& record);

// The lookup's settings from the context: the RDAP bootstrap and cache, the
// first port-43 server, the limits, the private-address guard and the cancel flag as well.
TOOLS_API ::whois::LookupConfig lookup_config(const Context& context);

// The lookup with those settings, ended within their budget: the record's
// lines and its fields named (dates in ISO 8601), or the window's message
// when the lookup failed or found no record. progress is not used.
TOOLS_API Outcome run(const Context& context, const std::string& query, const Progress& progress = {});

}  // namespace tools::whois
