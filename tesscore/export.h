/*
 * Exports symbols when TESSCORE_BUILD is defined on Windows, otherwise imports them there.
 */
#pragma once

#if defined(_WIN32)
#  if defined(TESSCORE_BUILD)
#    define TESSCORE_API __declspec(dllexport)
#  else
#    define TESSCORE_API __declspec(dllimport)
#  endif
#else
#  define TESSCORE_API __attribute__((visibility("default")))
#endif
