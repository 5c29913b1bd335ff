#pragma once

// The settings file's bytes: a version-4 serialisation stream of one list of
// values (integers and texts).

#include "export.h"

#include <appstate.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace settingsfile {

class SETTINGS_API FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stream for a list of integers (32-bit) and texts; throws FormatError for
// any other kind of value.
SETTINGS_API std::string encode(const std::vector<appstate::Value>& values);

// The list a stream holds. Accepts exactly the opcodes the writer uses (and the
// three integer forms); throws FormatError on anything else, on a stream that
// ends early and on a length that runs past the end of the data.
SETTINGS_API std::vector<appstate::Value> decode(std::string_view stream);

}  // namespace settingsfile
