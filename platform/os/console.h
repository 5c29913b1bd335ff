// Text for a terminal: what the program prints on its standard streams.
#pragma once

#include <cstdio>
#include <string_view>

namespace os {

// Writes UTF-8 text to a standard stream as it is, or, where that stream is a
// Windows console, as the console's own characters: a console reads bytes in its
// code page, not UTF-8, so "Jürgen-PC" would show as "JÃ¼rgen-PC".
void write(std::FILE* stream, std::string_view utf8);

}  // namespace os
