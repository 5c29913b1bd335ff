// The speed-test client's shared helpers.
#include "common.h"

#include <host.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace speedtest::detail {

// Small helpers for numbers, request texts and libcurl replies. number() accepts a text only when
// strtod consumes all of it and the value is finite, so "12abc", "nan" and an overflowing "1e999"
// all give nullopt.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Joins with "&" when the URL already has a query: "a?b=1" becomes "a?b=1&x=<ms>.0". n tells apart
// URLs made in the same millisecond.
std::string cache_buster(const std::string& url, int n) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "x=" + std::to_string(ms) + "." + std::to_string(n);
}

std::string browser_like_agent(const std::string& own) {
    return std::string("Mozilla/5.0 (") + os::user_agent_system() + ") (KHTML, like Gecko) " + own;
}

size_t count_and_drop(char*, size_t size, size_t n, void* user) {
    *static_cast<long long*>(user) += static_cast<long long>(size * n);
    return size * n;
}

size_t keep_text(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<std::string*>(user);
    if (s->size() < 64) s->append(data, std::min<size_t>(size * n, 64));
    // Claims the whole chunk even when part was dropped, since libcurl aborts a transfer whose
    // callback returns less.
    return size * n;
}

}  // namespace speedtest::detail
