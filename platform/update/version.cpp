#include "update.h"

#include <utf8.h>

#include <algorithm>

namespace update {

bool is_version(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

std::optional<Published> parse_version_file(std::string_view body) {
    if (!utf8::valid(body)) return std::nullopt;
    const size_t first = body.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view version = body.substr(0, first);
    if (!is_version(version)) return std::nullopt;
    std::string_view rest = body.substr(first + 1);
    rest = rest.substr(0, rest.find('/'));  // fields past the second are ignored
    return Published{std::string(version), std::string(rest)};
}

std::optional<Published> fetch_published(const std::string& site, http::Options options) {
    options.total_timeout = check_seconds;
    options.connect_timeout = std::min(options.connect_timeout, check_seconds);
    options.stall_timeout = std::min(options.stall_timeout, check_seconds);
    options.max_body = version_file_cap;
    return parse_version_file(http::get(site + version_file_path, options).body);
}

std::string installer_name(const std::string& version) {
#ifdef _WIN32
    const char* extension = ".exe";
#else
    const char* extension = ".deb";
#endif
    return "Tessivo v" + version + " setup" + extension;
}

std::string installer_url(const std::string& site, const std::string& version) {
    return site + "/files/" + http::percent_encode(installer_name(version));
}

std::string installer_path(const std::string& folder, const std::string& version) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    return folder + separator + installer_name(version);
}

}  // namespace update
