#pragma once

// A client of the X API for what Tessivo needs: the OAuth 1.0a PIN flow and
// posting a text (API v2, POST /2/tweets). Secrets are never logged.

#include "oauth1.h"

#include <http.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace twitter {

struct Credentials {
    std::string consumer_key, consumer_secret;
    std::string token, token_secret;  // empty before the user has authorised
};

// A call that did not succeed: status() is the HTTP status (0 when no reply
// came), what() says why in X's own words where it gave any.
class Error : public std::runtime_error {
public:
    Error(long status, const std::string& what) : std::runtime_error(what), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

using Result = std::map<std::string, std::string>;

// X's own words for a failed call: v2 problem JSON, v1.1 errors, or the status alone.
std::string explain(const http::Response& reply);

class Client {
public:
    // api: the API's base address, "https://api.x.com" by default.
    Client(std::string api, Credentials credentials, http::Options options);

    // Temporary credentials for the PIN flow: "oauth_token", "oauth_token_secret"
    // and "auth_url", the page where the user authorises them and reads the PIN.
    Result request_token();

    // Exchanges the PIN for the user's "oauth_token", "oauth_token_secret" and "screen_name".
    Result access_token(const std::string& pin);

    // Posts text as the user; returns the new post's id.
    std::string post(const std::string& text);

    // Deterministic in tests; a random alphanumeric nonce and the clock otherwise.
    std::function<std::string()> nonce;
    std::function<long long()> clock;

    // The Authorization header for a request (exposed for tests).
    std::string authorization(const std::string& method, const std::string& url, oauth1::Params extra_oauth,
                              const oauth1::Params& form_params) const;

private:
    http::Response call(const std::string& path, const std::string& body, const std::string& type,
                        const oauth1::Params& extra_oauth, const oauth1::Params& form_params);
    Result form_reply(const http::Response& r, std::initializer_list<const char*> required) const;

    std::string api_;
    Credentials c_;
    http::Options options_;
};

}  // namespace twitter
