#include "i18n.h"

#include <language.h>

#include <algorithm>
#include <cstdlib>

namespace i18n {

namespace {

bool letters(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}
bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
std::string cased(std::string_view s, bool upper) {
    std::string out(s);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Name {
    std::string language, region;  // "pt", "BR"; an empty language: no language
    bool english = false;
};

// "ll_CC.codeset@modifier" or "ll-Script-CC" as a language and a region.
Name parse(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {"", "", true};
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t end = name.find_first_of("_-", at);
        parts.push_back(name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    Name out;
    if (parts[0].size() < 2 || parts[0].size() > 3 || !letters(parts[0])) return out;
    out.language = cased(parts[0], false);
    out.english = out.language == "en";
    // A script ("Hans", four letters) or a variant may come between; the first
    // region (two letters or three digits) counts.
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view p = parts[i];
        if ((p.size() == 2 && letters(p)) || (p.size() == 3 && digits(p))) {
            out.region = cased(p, true);
            break;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> requested(const std::function<const char*(const char*)>& getenv) {
    const auto value = [&](const char* name) {
        const char* v = getenv(name);
        return std::string(v ? v : "");
    };
    std::vector<std::string> out;
    if (const std::string list = value("LANGUAGE"); !list.empty()) {
        // As gettext does, empty entries ("de::fr") are passed over.
        for (size_t at = 0; at <= list.size();) {
            const size_t end = std::min(list.find(':', at), list.size());
            if (end > at) out.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        if (!out.empty()) return out;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (std::string v = value(name); !v.empty()) return {v};
    return out;
}

std::vector<std::string> candidates(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    const auto add = [&](const std::string& code) {
        if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    };
    for (const std::string& name : names) {
        const Name n = parse(name);
        if (!n.language.empty() && !n.region.empty()) add(n.language + "_" + n.region);
        if (!n.language.empty()) add(n.language);
        if (n.english) break;
    }
    return out;
}

std::vector<std::string> user_languages() {
    std::vector<std::string> names = requested([](const char* name) { return std::getenv(name); });
    if (names.empty()) names = os::ui_languages();
    return candidates(names);
}

}  // namespace i18n
