# Targets for what the Windows build takes as headers only, found in the
# dependency prefix that scripts/windows-deps.sh fills.
find_path(TESSIVO_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${TESSIVO_JSON_INCLUDE})

find_path(TESSIVO_HTTPLIB_INCLUDE httplib.h REQUIRED)
add_library(tessivo_httplib INTERFACE)
target_include_directories(tessivo_httplib INTERFACE ${TESSIVO_HTTPLIB_INCLUDE})
target_compile_definitions(tessivo_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
find_package(ZLIB REQUIRED)
target_link_libraries(tessivo_httplib INTERFACE OpenSSL::SSL ZLIB::ZLIB ws2_32 crypt32 cryptui)

# Static OpenSSL leaves its system libraries to the one who links it.
foreach(t OpenSSL::Crypto OpenSSL::SSL)
  set_property(TARGET ${t} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
endforeach()
