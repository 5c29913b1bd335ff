#include "update.h"

#include <folders.h>
#include <until.h>
#include <utf8.h>

#include <algorithm>
#include <vector>

namespace update {

bool is_version(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

namespace {

// The numbers of a dotted version without their leading zeros; nothing when
// it is not digits separated by single dots.
std::optional<std::vector<std::string_view>> dotted(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
        parts.push_back(part);
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    const auto x = dotted(a), y = dotted(b);
    if (!x || !y) return std::nullopt;
    for (size_t i = 0; i < std::max(x->size(), y->size()); ++i) {
        // Missing numbers count as 0; numbers of any length compare by length first.
        const std::string_view p = i < x->size() ? (*x)[i] : "0", q = i < y->size() ? (*y)[i] : "0";
        if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
        if (const int c = p.compare(q); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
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

std::optional<Published> fetch_published_within(const std::string& site, const http::Options& options,
                                                std::chrono::milliseconds wait) {
    // The asker waits for nothing else meanwhile, so its own cancel flag is not needed:
    // the abandoned flag ends the transfer once the answer is no longer wanted.
    const auto fetch = [site, options](const std::atomic<bool>& abandoned) {
        http::Options o = options;
        o.cancel = &abandoned;
        return fetch_published(site, o);
    };
    try {
        auto answer = until::run(until::Clock::now() + wait, nullptr, fetch);
        return answer.value ? std::move(*answer.value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // no reply: nothing to offer
    }
}

std::string installer_name(const std::string& version) {
    return "Tessivo v" + version + " setup" + os::installer_extension;
}

std::string installer_url(const std::string& site, const std::string& version) {
    return site + "/files/" + http::percent_encode(installer_name(version));
}

std::string installer_path(const std::string& folder, const std::string& version) {
    return folder + os::separator + installer_name(version);
}

}  // namespace update
