#pragma once

// Small text helpers shared by the tools.

#include "export.h"

#include <i18n.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Text from outside (a server, a file, the network) made harmless to show in a
// terminal, a list row or a message box, its characters kept where they are
// harmless: bytes that are not UTF-8 and every control character but the
// spacing ones become U+FFFD; tab, line breaks, vertical tab and form feed a
// space; bidi embeddings, overrides and isolates are removed. Applying it
// twice gives the same text.
TOOLS_API std::string printable(std::string_view s);

// The value with two decimals, correctly rounded (ties to even), trailing
// zeros dropped but one decimal kept: 23.456 -> 23.46, 50 -> 50.0.
TOOLS_API std::string two_place(double value);

// The value rounded to two decimals, as the two-place text reads.
TOOLS_API double round2(double value);

// The shortest text that reads back as the same double, always with a decimal
// point: 19.4375, 20.599999999999998, 40.0.
TOOLS_API std::string shortest(double value);

// The lines, each made printable and followed by end: a line break the text
// holds is one that end put there.
TOOLS_API std::string joined(const std::vector<std::string>& lines, std::string_view end);

// The pattern with its placeholders filled in (i18n::format).
using ::i18n::format;

// What format(pattern, values) was given to make text, for a pattern whose
// placeholders are each %s, in order: the values, or nullopt when text is not
// of the pattern's form. Each value but the last is the shortest that fits.
TOOLS_API std::optional<std::vector<std::string>> values_in(std::string_view pattern, std::string_view text);

}  // namespace text

namespace tools {

// The arithmetic mean, summed in list order and not rounded. numbers is not empty.
TOOLS_API double mean(const std::vector<double>& numbers);

}  // namespace tools
