/*
 * Signs and sends the API calls and turns their replies into plain values or an Error. The public
 * calls go through call, which has authorization build the header for the exact address it then
 * posts to, and which throws on transport failures and on statuses outside 200 to 299. The two
 * token steps read form-encoded replies through form_reply, while post reads JSON. Nothing here
 * writes the credentials after construction, so tokens obtained from one step take effect only in
 * a Client built with them.
 */
#include "twitter.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <chrono>

namespace twitter {

namespace {

// Each random byte picks one of the 62 characters by its remainder, so 200 becomes index 14, 'O'.
// The result is 32 characters, none of which needs percent-encoding.
std::string random_nonce() {
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw Error(0, "no random bytes for the OAuth nonce");
    std::string out;
    for (unsigned char b : bytes) out += alnum[b % 62];
    return out;
}

}  // namespace

std::string explain(const http::Response& r) {
    // With exceptions off, a body that isn't JSON, such as an HTML error page, parses to a
    // discarded value; that is no object, so the status text at the end is used.
    const auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object()) {
        if (j.contains("detail") && j["detail"].is_string()) return j["detail"].get<std::string>();
        if (j.contains("title") && j["title"].is_string()) return j["title"].get<std::string>();
        if (j.contains("errors") && j["errors"].is_array() && !j["errors"].empty() &&
            j["errors"][0].is_object() && j["errors"][0].contains("message") && j["errors"][0]["message"].is_string())
            return j["errors"][0]["message"].get<std::string>();
    }
    return "the X API answered with HTTP status " + std::to_string(r.status);
}

Client::Client(std::string api, Credentials credentials, http::Options options)
    : api_(std::move(api)), c_(std::move(credentials)), options_(std::move(options)) {
    while (!api_.empty() && api_.back() == '/') api_.pop_back();
    // Zero is replaced by 1048576 bytes; a limit set by the caller is kept.
    if (!options_.max_body) options_.max_body = 1 << 20;  // no real reply comes near this
    nonce = random_nonce;
    clock = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

std::string Client::authorization(const std::string& method, const std::string& url, oauth1::Params oauth,
                                  const oauth1::Params& form_params) const {
    oauth.emplace_back("oauth_consumer_key", c_.consumer_key);
    oauth.emplace_back("oauth_nonce", nonce());
    oauth.emplace_back("oauth_signature_method", "HMAC-SHA1");
    oauth.emplace_back("oauth_timestamp", std::to_string(clock()));
    // Before the user has authorised there is no token, and the parameter is left out instead of
    // being sent empty.
    if (!c_.token.empty()) oauth.emplace_back("oauth_token", c_.token);
    oauth.emplace_back("oauth_version", "1.0");
    // The signature covers the form fields too, but those belong in the body, so they go into this
    // copy and not into the header. The copy is taken before oauth_signature is added, since a
    // signature can't cover itself.
    oauth1::Params signed_params = oauth;
    signed_params.insert(signed_params.end(), form_params.begin(), form_params.end());
    const std::string signature =
        oauth1::sign(oauth1::base_string(method, url, signed_params), c_.consumer_secret, c_.token_secret);
    oauth.emplace_back("oauth_signature", signature);
    // Gives the header a fixed order wherever the extra parameters fall; the signature doesn't
    // depend on it, as normalise sorts for itself.
    std::sort(oauth.begin(), oauth.end());
    return oauth1::header(oauth);
}

http::Response Client::call(const std::string& path, const std::string& body, const std::string& type,
                            const oauth1::Params& extra_oauth, const oauth1::Params& form_params) {
    const std::string url = api_ + path;
    http::Response r;
    try {
        r = http::post(url, body, type, {"Authorization: " + authorization("POST", url, extra_oauth, form_params)},
                       options_);
    } catch (const http::Error& e) {
        // Status 0 tells callers that no HTTP reply came, as opposed to one that refused the call.
        throw Error(0, e.what());
    }
    if (r.status < 200 || r.status > 299) throw Error(r.status, explain(r));
    return r;
}

Result Client::form_reply(const http::Response& r, std::initializer_list<const char*> required) const {
    Result out;
    // emplace keeps the first value when a key is repeated.
    for (auto& [k, v] : oauth1::parse_form(r.body)) out.emplace(k, v);
    // A missing key and an empty value are treated alike: out[key] creates an empty entry for a
    // missing one, and the throw then discards the map.
    for (const char* key : required)
        if (out[key].empty()) throw Error(r.status, std::string("the X API's reply has no ") + key);
    return out;
}

Result Client::request_token() {
    const auto r = call("/oauth/request_token", "", "application/x-www-form-urlencoded", {{"oauth_callback", "oob"}},
                        {});
    Result out = form_reply(r, {"oauth_token", "oauth_token_secret"});
    // parse_form has decoded the token, so it must be encoded again to stand in a query.
    out["auth_url"] = api_ + "/oauth/authorize?oauth_token=" + oauth1::encode(out["oauth_token"]);
    return out;
}

Result Client::access_token(const std::string& pin) {
    // The PIN is passed as an oauth_ parameter, so it is signed and sent in the header while the
    // body stays empty. The client must already hold the temporary token and secret from
    // request_token.
    const auto r = call("/oauth/access_token", "", "application/x-www-form-urlencoded", {{"oauth_verifier", pin}}, {});
    return form_reply(r, {"oauth_token", "oauth_token_secret", "screen_name"});
}

std::string Client::post(const std::string& text) {
    // A JSON body is not part of the signature.
    const nlohmann::json body = {{"text", text}};
    const auto r = call("/2/tweets", body.dump(), "application/json", {}, {});
    const auto j = nlohmann::json::parse(r.body, nullptr, false);
    // j is const, and reading a missing key of a const object is undefined in nlohmann::json, so
    // each contains check has to come before its lookup. An id that is a number instead of a
    // string is refused.
    if (!j.is_object() || !j.contains("data") || !j["data"].is_object() || !j["data"].contains("id") ||
        !j["data"]["id"].is_string())
        throw Error(r.status, "the X API's reply names no post");
    return j["data"]["id"].get<std::string>();
}

}  // namespace twitter
