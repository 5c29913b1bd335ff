/*
 * Picks dllexport or dllimport on Windows by CHECKS_BUILD, default visibility elsewhere.
 */
#pragma once

#if defined(_WIN32)
#  if defined(CHECKS_BUILD)
#    define CHECKS_API __declspec(dllexport)
#  else
#    define CHECKS_API __declspec(dllimport)
#  endif
#else
#  define CHECKS_API __attribute__((visibility("default")))
#endif
