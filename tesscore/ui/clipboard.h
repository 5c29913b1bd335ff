#pragma once

#include "../export.h"

#include <string>

// The system clipboard, text only (UTF-8).
namespace clipboard {

// Replaces the clipboard's content with the text; false if the clipboard could not be opened.
TESSCORE_API bool copy(const std::string& text);

// Hands what this program put on the clipboard to the desktop's clipboard
// manager, where there is one, so that it outlives the program.
TESSCORE_API void keep();

// The clipboard's current text; empty when it holds none.
TESSCORE_API std::string paste();

}  // namespace clipboard
