#include "format.h"

#include <ctime>

namespace cli {

std::string csv_record(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string iso8601(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &secs);
#else
    gmtime_r(&secs, &utc);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

size_t control_character(const std::string& argument) {
    for (size_t i = 0; i < argument.size(); ++i) {
        const auto c = static_cast<unsigned char>(argument[i]);
        if (c < 0x20 || c == 0x7F) return i;
        // The C1 controls, U+0080 to U+009F, as UTF-8.
        if (c == 0xC2 && i + 1 < argument.size() && static_cast<unsigned char>(argument[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(argument[i + 1]) <= 0x9F)
            return i;
    }
    return std::string::npos;
}

}  // namespace cli
