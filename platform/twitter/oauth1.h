#pragma once

// OAuth 1.0a request signing (RFC 5849, HMAC-SHA1).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oauth1 {

using Params = std::vector<std::pair<std::string, std::string>>;

// RFC 5849 §3.6: every byte but A-Z a-z 0-9 - . _ ~ as %XX, upper-case hex.
std::string encode(std::string_view s);

// Percent-decoding of query and form text, '+' as a space.
std::string decode(std::string_view s);

// "a=1&b=2" into its decoded pairs, in order.
Params parse_form(std::string_view text);

// §3.4.1.2: scheme and host in lower case, the port only when not the default,
// the path as sent, no query.
std::string base_uri(const std::string& url);

// §3.4.1.3.2: encoded pairs sorted by name then value, joined with '&'.
std::string normalise(const Params& params);

// §3.4.1.1: METHOD & enc(base URI) & enc(normalised parameters). The query of
// url is part of the parameters; params holds the oauth_* and form-body ones.
std::string base_string(const std::string& method, const std::string& url, const Params& params);

// §3.4.2: base64(HMAC-SHA1(enc(consumer secret) & enc(token secret), base string)).
std::string sign(const std::string& base, const std::string& consumer_secret, const std::string& token_secret);

// §3.5.1: "OAuth " and the name="enc(value)" pairs joined by ", ".
std::string header(const Params& oauth_params);

}  // namespace oauth1
