#pragma once

// What the speed-test client's files share: libcurl handles and callbacks, and
// the small texts every request carries.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace speedtest::detail {

using clock_type = std::chrono::steady_clock;

// A number from a text, or nullopt when the whole text is not one.
std::optional<double> number(const std::string& s);

// The URL with a query value of its own, so that no cache answers in the server's place.
std::string cache_buster(const std::string& url, int n = 0);

// The agent a browser on this system would send, with the program's own after it.
std::string browser_like_agent(const std::string& own);

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// libcurl write callbacks: count the bytes and drop them; keep the first 64.
size_t count_and_drop(char*, size_t size, size_t n, void* user);
size_t keep_text(char* data, size_t size, size_t n, void* user);

}  // namespace speedtest::detail
