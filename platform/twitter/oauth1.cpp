/*
 * Builds the pieces of an OAuth 1.0a signed request from plain strings, with no state between
 * calls. For a signature, base_string joins the method, the cleaned address and the sorted
 * parameters, and sign turns that text and the two secrets into the value that header then carries
 * beside the other parameters. Parameters travel decoded in Params and are encoded only when text
 * is built from them, so passing in already encoded values would encode them twice.
 */
#include "oauth1.h"

#include <base64.h>
#include <http.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace oauth1 {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::string encode(std::string_view s) { return http::percent_encode(s); }

std::string decode(std::string_view s) { return http::form_decode(s); }

// Splits before decoding, so an escaped %26 or %3D inside a value can't be taken for a separator.
// Empty pairs are skipped and only the first '=' divides: "a=b=c&&d" gives ("a", "b=c") and ("d",
// "").
Params parse_form(std::string_view text) {
    Params out;
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                out.emplace_back(decode(pair), "");
            else
                out.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::string base_uri(const std::string& url) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) throw std::invalid_argument("not an absolute URL: " + url);
    const std::string scheme = lower(url.substr(0, scheme_end));
    const size_t authority = scheme_end + 3;
    size_t path_start = url.find_first_of("/?#", authority);
    if (path_start == std::string::npos) path_start = url.size();
    std::string hostport = lower(url.substr(authority, path_start - authority));
    // User info before the '@' is not part of the signed address.
    if (const size_t at = hostport.rfind('@'); at != std::string::npos) hostport = hostport.substr(at + 1);
    const size_t colon = hostport.rfind(':');
    // A ']' after the last colon means that colon lies inside an IPv6 literal: "[::1]" has no
    // port, while "[::1]:8080" has one.
    if (colon != std::string::npos && hostport.find(']', colon) == std::string::npos) {
        const std::string port = hostport.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") || port.empty())
            hostport = hostport.substr(0, colon);
    }
    std::string path = url.substr(path_start, url.find_first_of("?#", path_start) - path_start);
    if (path.empty()) path = "/";
    return scheme + "://" + hostport + path;
}

std::string normalise(const Params& params) {
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [k, v] : params) encoded.emplace_back(encode(k), encode(v));
    // Sorting has to follow encoding, because the order is defined on the encoded bytes; repeated
    // names stay and are ordered by value.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [k, v] : encoded) {
        if (!out.empty()) out += '&';
        out += k + "=" + v;
    }
    return out;
}

std::string base_string(const std::string& method, const std::string& url, const Params& params) {
    Params all = params;
    if (const size_t q = url.find('?'); q != std::string::npos) {
        const size_t end = url.find('#', q);
        for (auto& p : parse_form(std::string_view(url).substr(q + 1, end == std::string::npos ? end : end - q - 1)))
            all.push_back(std::move(p));
    }
    std::string m = method;
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
    return m + "&" + encode(base_uri(url)) + "&" + encode(normalise(all));
}

std::string sign(const std::string& base, const std::string& consumer_secret, const std::string& token_secret) {
    // The '&' stays even when there is no token secret yet, as in the first step of the PIN flow.
    const std::string key = encode(consumer_secret) + "&" + encode(token_secret);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
              base.size(), mac, &len))
        throw std::runtime_error("HMAC-SHA1 failed");
    return base64::encode(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string header(const Params& oauth_params) {
    std::string out = "OAuth ";
    for (size_t i = 0; i < oauth_params.size(); ++i) {
        if (i) out += ", ";
        // Encoding turns quotes and commas into %XX, so no value can end its quoted string early.
        out += encode(oauth_params[i].first) + "=\"" + encode(oauth_params[i].second) + "\"";
    }
    return out;
}

}  // namespace oauth1
