#pragma once

namespace tesscore {

// Chooses the user's language (platform/i18n) and, when a catalogue of the
// program's is found for it, has wx translate into it too: its own texts (the
// standard buttons), from wxstd, and the window's, from the same catalogue.
// English needs neither, and leaves wx as it is.
void use_translations();

}  // namespace tesscore
