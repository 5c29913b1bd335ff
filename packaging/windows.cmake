# The Windows program's folder: the executable, its own DLLs, wx's and the
# compiler's runtime DLLs side by side (Windows looks beside the executable
# first), and the installer made of that folder.

# The DLLs built elsewhere that the program loads (wx, spdlog), found once at configure time.
file(GLOB tessivo_wx_dlls "${TESSIVO_MINGW_PREFIX}/bin/wx*.dll" "${TESSIVO_MINGW_PREFIX}/bin/libspdlog*.dll")
if(NOT tessivo_wx_dlls)
  message(FATAL_ERROR "no wxWidgets DLLs in ${TESSIVO_MINGW_PREFIX}/bin (scripts/windows-deps.sh builds them)")
endif()
set(tessivo_runtime_dlls ${tessivo_wx_dlls})
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "the compiler does not know where ${dll} is")
  endif()
  list(APPEND tessivo_runtime_dlls ${found})
endforeach()
# Beside the build's executables too, so that they run (under Wine) as built.
file(COPY ${tessivo_runtime_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

install(TARGETS tessivo tessivo-cli appstate appstate_settings faultpost tesscore tessivo_tools tessivo_i18n RUNTIME DESTINATION .)
install(FILES ${tessivo_runtime_dlls} DESTINATION .)

# "Tessivo v<version> setup.exe": nsis's makensis over the installed folder.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(STATUS "makensis not found: no installer target")
  return()
endif()
set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
string(JOIN "." numeric_version ${tessivo_version_numbers})
set(installer "${CMAKE_BINARY_DIR}/Tessivo v${TESSIVO_VERSION} setup.exe")
# Signed with the maker's certificate (scripts/sign-windows.sh reads it from the
# environment): every program and library before it is packed, then the installer
# and the uninstaller it carries.
option(TESSIVO_SIGN "sign the Windows files (scripts/sign-windows.sh; TESSIVO_SIGN_* in the environment)" OFF)
# The installer's PATH helper runs from its temporary folder: packed, never installed.
set(pathedit ${CMAKE_CURRENT_BINARY_DIR}/helper/tessivo-path.exe)
set(sign_staged)
set(sign_nsis)
if(TESSIVO_SIGN)
  set(sign_staged COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DSIGNER=${CMAKE_SOURCE_DIR}/scripts/sign-windows.sh -DALSO=${pathedit}
                  -P ${CMAKE_CURRENT_SOURCE_DIR}/sign-stage.cmake)
  set(sign_nsis "-DSIGN=bash \"${CMAKE_SOURCE_DIR}/scripts/sign-windows.sh\" sign")
endif()
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${stage} --strip
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessivo-path> ${pathedit}
  COMMAND ${CMAKE_STRIP} ${pathedit}
  ${sign_staged}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUT=${CMAKE_CURRENT_BINARY_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/nsis-files.cmake
  COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${TESSIVO_VERSION} -DNUMVERSION=${numeric_version} -DSTAGE=${stage}
          -DLISTS=${CMAKE_CURRENT_BINARY_DIR} -DPATHEDIT=${pathedit} ${sign_nsis} "-DOUTFILE=${installer}"
          ${CMAKE_CURRENT_SOURCE_DIR}/tessivo.nsi
  DEPENDS tessivo tessivo-cli appstate appstate_settings faultpost tesscore tessivo_tools tessivo_i18n tessivo_catalogues tessivo-path
  COMMENT "Tessivo v${TESSIVO_VERSION} setup.exe"
  VERBATIM)
