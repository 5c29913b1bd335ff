#pragma once

// The settings file: a version-4 serialisation stream of one list of values
// (integers and texts), and where it lives.

#include "export.h"

#include <appstate.h>
#include <secrets.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace settingsfile {

class TESSCORE_API FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stream for a list of integers (32-bit) and texts; throws FormatError for
// any other kind of value.
TESSCORE_API std::string encode(const std::vector<appstate::Value>& values);

// The list a stream holds. Accepts exactly the opcodes the writer uses (and the
// three integer forms); throws FormatError on anything else, on a stream that
// ends early and on a length that runs past the end of the data.
TESSCORE_API std::vector<appstate::Value> decode(std::string_view stream);

// The installed-mode file for a home folder ("~" left as it is when unknown).
TESSCORE_API std::string installed_path(const std::string& home);
// The portable-mode file, relative to the working folder.
inline constexpr const char* portable_path = "settings.dat";

// Restores portable, userkey and usertoken: the installed-mode file, then
// "settings.dat" in the working folder. Silent: a failure ends the loading with
// whatever was already set kept.
TESSCORE_API void load();

// Writes portable, userkey and usertoken (tokens protected) to the file that
// portable selects, replacing it only once the new content is safely on disk.
// Throws std::runtime_error with the reason when it cannot.
TESSCORE_API void save();

// How the user's tokens are protected: the Secret Service, or a key file
// under the home folder.
TESSCORE_API secrets::Options token_protection();
// Whether the Secret Service may serve at all (tests of the key file turn it off).
TESSCORE_API extern bool secret_service_allowed;

// What the last load could not restore, for the user to hear once: a settings
// file that could not be read, a token key that could not be used. Each text is
// returned by the first call only.
TESSCORE_API std::vector<std::string> take_warnings();

// Writes bytes to path by way of a temporary file in the same folder and a rename.
TESSCORE_API void write_replacing(const std::string& path, const std::string& bytes);

}  // namespace settingsfile
