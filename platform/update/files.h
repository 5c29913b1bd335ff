#pragma once

// The installer's files on disk: the private folder it is received and checked
// in, the user's copy, and the check of what was received. Paths in UTF-8.

#include <string>
#include <string_view>

namespace update {

// Makes the user's downloads folder, then the private folder: made if missing
// and kept to this user alone. Throws when either cannot be had, or when a link
// or a file stands where the private folder should be.
void make_folders(const std::string& downloads, const std::string& private_folder);

// Removes the file if it is there; failures are ignored, and an empty path names none.
void remove_file(const std::string& path);

// Puts a received and checked file in place: from `part` to `ready`, its name
// in the private folder, then the user's copy at `saved`, made under a name of
// its own, never through a link planted there, and put in place whole. Throws
// when either step fails.
void keep(const std::string& part, const std::string& ready, const std::string& saved);

// Whether the installer at path carries the maker's signature (verify_installer)
// for its name; false as well when the file cannot be read.
bool installer_verified(const std::string& path, std::string_view signature_text, std::string_view public_key_text,
                        std::string_view name);

}  // namespace update
