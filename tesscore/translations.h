#pragma once

#include "export.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tesscore {

// Chooses the user's language (platform/i18n) and, when a catalogue of the
// program's is found for it, has wx translate into it too: its own texts (the
// standard buttons), from wxstd, and the window's, from the same catalogue, so
// that the window and the tools agree. English needs neither and leaves wx
// without translations, as it always was.
TESSCORE_API void use_translations();
// The same with the folders and languages given (a test's).
TESSCORE_API void use_translations(const std::vector<std::filesystem::path>& folders,
                                   const std::vector<std::string>& languages);

}  // namespace tesscore
