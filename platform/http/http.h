#pragma once

// A small HTTP/HTTPS client on libcurl. Certificates are always verified;
// redirects are followed to http and https only, and from https to https only;
// every request has a connect limit and a stall limit, so a silent server cannot
// block a caller for ever.
// A total limit, a deadline, a body cap and a cancel flag bound the rest: a
// server that trickles or never ends its body.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

struct Options {
    std::string ca_bundle;      // extra trusted CA file; empty: the system's store
    long connect_timeout = 10;  // seconds for TCP and TLS set-up
    long stall_timeout = 20;    // seconds with no byte moving before giving up
    long total_timeout = 0;     // seconds for the whole request; 0 = no overall cap
    std::string user_agent = "Tessivo/1.2";
    size_t max_body = 0;        // bytes of reply body accepted (after decoding); 0 = no cap
    std::vector<std::string> headers;  // extra request headers, "Name: value"
    // The request ends by then at the latest, whatever total_timeout says; the
    // default (the clock's epoch) sets none. One deadline shared by several
    // requests gives them a single budget.
    std::chrono::steady_clock::time_point deadline{};
    // When set and it turns true, the request in progress gives up within
    // about a tenth of a second (Error with CURLE_ABORTED_BY_CALLBACK).
    const std::atomic<bool>* cancel = nullptr;
    // Connect only to public addresses (see address.h), after every redirect and
    // name lookup too: for servers that a stranger's reply names. Such requests
    // never go through a proxy (http_proxy, HTTPS_PROXY, ALL_PROXY are ignored).
    bool public_only = false;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Response {
    long status = 0;
    Fields headers;  // of the final reply, names as sent
    std::string body;
    // The first header of that name, compared without regard to case; empty if absent.
    std::string header(const std::string& name) const;
};

// Any failure to get a reply: cause() is the libcurl code.
class Error : public std::runtime_error {
public:
    Error(int curl_code, const std::string& what) : std::runtime_error(what), code_(curl_code) {}
    int cause() const { return code_; }

private:
    int code_;
};

// Returns the reply whatever its status; throws Error when there is none.
Response get(const std::string& url, const Options& options = {});

// POSTs the fields as application/x-www-form-urlencoded, in the given order.
Response post_form(const std::string& url, const Fields& fields, const Options& options = {});

// POSTs a body of the given media type with extra request headers ("Name: value").
Response post(const std::string& url, const std::string& body, const std::string& content_type,
              const std::vector<std::string>& headers, const Options& options = {});

// Gives a libcurl easy handle (CURL*) the client's rules: http and https only,
// verified TLS, the CA bundle, the connect, stall and total limits, the
// deadline, the cancel flag, the User-Agent. For clients that drive libcurl
// themselves (parallel transfers, timings).
void apply(void* easy, const Options& options);

// Runs one transfer on a handle set up with apply(), watching the cancel flag
// more often than libcurl's progress callback would; returns the CURLcode.
int perform(void* easy, const Options& options);

// Whether the options' cancel flag is set.
bool cancelled(const Options& options);

// RFC 3986 percent-encoding: every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view s);
// The inverse for a form's field: "+" is a space, a valid %XX its byte, anything
// else kept as it stands.
std::string form_decode(std::string_view s);

// The urlencoded body for the fields, in order (RFC 1866 form: space as '+').
std::string form_encode(const Fields& fields);

}  // namespace http
