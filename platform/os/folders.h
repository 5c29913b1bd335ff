// The user's folders, where each system keeps them. All paths in UTF-8.
#pragma once

#include <string>

namespace os {

// separator: between a folder and a name in the paths below.
// installer_extension: how this system's installers end (what the self-update opens).
#ifdef _WIN32
inline constexpr char separator = '\\';
inline constexpr const char* installer_extension = ".exe";
#else
inline constexpr char separator = '/';
inline constexpr const char* installer_extension = ".deb";
#endif

// The user's home folder; empty when none is known.
std::string home_folder();
// The folder under home that holds the program's settings file:
// ~/.config, or home\appdata\Roaming.
std::string settings_folder(const std::string& home);
// The program's own folder for settings the user may edit (services.ini):
// ~/.config/tessivo, or Tessivo in the roaming application data.
std::string config_folder(const std::string& home);
// The program's folder for what it can fetch again (the RDAP cache):
// ~/.cache/tessivo, or Tessivo in the local application data.
std::string cache_folder(const std::string& home);
// The key file that seals the user's stored tokens where no keyring answers:
// ~/.local/share/tessivo/settings.key. Empty on Windows, whose DPAPI keeps the
// key with the user, and where no home is known.
std::string token_key_file(const std::string& home);
// Where downloads go: the desktop's choice (xdg-user-dirs), or Windows' Downloads.
std::string downloads_folder(const std::string& home);

// Lets no one but the user into an existing folder: mode 0700. On Windows the
// program's folders are in the user's profile, which keeps others out already.
// Throws std::filesystem::filesystem_error when it cannot.
void keep_to_owner(const std::string& folder);

}  // namespace os
