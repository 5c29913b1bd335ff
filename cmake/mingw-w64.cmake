# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threading model:
# only it has std::thread and std::mutex in GCC 12's runtime).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTESSIVO_MINGW_PREFIX=<dependency prefix> …
# scripts/windows.sh builds the dependency prefix and passes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(TESSIVO_MINGW_PREFIX "" CACHE PATH "folder the Windows dependencies are installed in")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSIVO_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TESSIVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine when there is one (ctest, test discovery).
find_program(TESSIVO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESSIVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIVO_WINE})
endif()
