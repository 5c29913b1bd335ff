#include "update.h"

#include <algorithm>

namespace update {

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        unsigned int cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not text.
        static const unsigned int least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool is_version(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

std::optional<Published> parse_version_file(std::string_view body) {
    if (!valid_utf8(body)) return std::nullopt;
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
