// Text for a terminal: what the program prints on its standard streams, and
// what the terminal tells it.
#pragma once

#include <atomic>
#include <cstdio>
#include <string_view>

namespace os {

// Writes UTF-8 text to a standard stream as it is, or, where that stream is a
// Windows console, as the console's own characters: a console reads bytes in its
// code page, not UTF-8, so "Jürgen-PC" would show as "JÃ¼rgen-PC".
void write(std::FILE* stream, std::string_view utf8);

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// From now on the first Ctrl+C (or Ctrl+Break) sets the flag, which must
// outlive the program's work, and a second one ends the program as Ctrl+C
// does. On Linux a reader gone away then shows as EPIPE on the write, not as
// a signal that ends the program.
void cancel_on_interrupt(std::atomic<bool>& flag);

}  // namespace os
