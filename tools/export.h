/*
 * Marks the library's public symbols: exported when building it, imported when using it.
 */
#pragma once

#if defined(_WIN32)
#  if defined(TOOLS_BUILD)
#    define TOOLS_API __declspec(dllexport)
#  else
#    define TOOLS_API __declspec(dllimport)
#  endif
#else
#  define TOOLS_API __attribute__((visibility("default")))
#endif
