/*
 * Lets declarations marked SETTINGS_API be linked from outside the settings library on each
 * platform.
 */
#pragma once

#if defined(_WIN32)
#  if defined(APPSTATE_SETTINGS_BUILD)
#    define SETTINGS_API __declspec(dllexport)
#  else
#    define SETTINGS_API __declspec(dllimport)
#  endif
#else
#  define SETTINGS_API __attribute__((visibility("default")))
#endif
