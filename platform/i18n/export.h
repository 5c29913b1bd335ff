#pragma once

#if defined(_WIN32)
#  if defined(I18N_BUILD)
#    define I18N_API __declspec(dllexport)
#  else
#    define I18N_API __declspec(dllimport)
#  endif
#else
#  define I18N_API __attribute__((visibility("default")))
#endif
