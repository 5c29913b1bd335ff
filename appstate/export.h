/*
 * Picks dllexport or dllimport on Windows by APPSTATE_BUILD, default visibility elsewhere.
 */
#pragma once

#if defined(_WIN32)
#  if defined(APPSTATE_BUILD)
#    define APPSTATE_API __declspec(dllexport)
#  else
#    define APPSTATE_API __declspec(dllimport)
#  endif
#else
#  define APPSTATE_API __attribute__((visibility("default")))
#endif
