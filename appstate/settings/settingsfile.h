#pragma once

// The settings file: where it lives, loading it (keeping an unreadable one
// aside) and saving it safely, with the user's tokens sealed.

#include "export.h"
#include "settingsstream.h"

#include <appstate.h>
#include <secrets.h>

#include <string>
#include <vector>

namespace settingsfile {

// The installed-mode file for a home folder ("~" left as it is when unknown).
SETTINGS_API std::string installed_path(const std::string& home);
// The portable-mode file, relative to the working folder.
inline constexpr const char* portable_path = "settings.dat";

// Restores portable, userkey and usertoken: the installed-mode file, then
// "settings.dat" in the working folder. Silent: a failure ends the loading with
// whatever was already set kept.
SETTINGS_API void load();

// Writes portable, userkey and usertoken (tokens protected) to the file that
// portable selects, replacing it only once the new content is safely on disk.
// Throws std::runtime_error with the reason when it cannot.
SETTINGS_API void save();

// How the user's tokens are protected: the Secret Service, or a key file
// under the home folder.
SETTINGS_API secrets::Options token_protection();
// Whether the Secret Service may serve at all (tests of the key file turn it off).
SETTINGS_API extern bool secret_service_allowed;

// What the last load could not restore, for the user to hear once: a settings
// file that could not be read, a token key that could not be used. Each text is
// returned by the first call only.
SETTINGS_API std::vector<std::string> take_warnings();

// Writes bytes to path by way of a temporary file in the same folder and a rename.
SETTINGS_API void write_replacing(const std::string& path, const std::string& bytes);

}  // namespace settingsfile
