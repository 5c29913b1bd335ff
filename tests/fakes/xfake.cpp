/*
 * Plays the parts of the X API that a client needs to sign in with a PIN and post text. Each
 * handler records the request and passes it to authorised, which picks the secret that belongs to
 * the token sent and has check_signature work out the OAuth 1.0a signature anew. Only then does
 * the handler judge the content. The steps, request token, access token and tweet, are tied
 * together by the token values alone, as no progress is stored.
 */
#include "xfake.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fakes {

namespace {

// Written apart from the client's signer on purpose: a shared bug cannot pass both.
std::string pct(const std::string& s) {
    // The marks that OAuth leaves bare beside letters and digits. Other bytes become uppercase
    // hex, so "a b+" gives a%20b%2B; lowercase digits would change the signature.
    static const char* keep = "-._~";
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        // c is tested first because strchr also finds the terminating zero, which would let a NUL
        // byte through unencoded.
        if (isalnum(c) || (c && std::strchr(keep, c))) {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Header values are percent-encoded and nothing else: a '+' there is a plus.
// (cpp-httplib may already have decoded them once; decoding again is harmless.)
std::string unpct(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Two hex digits must follow, otherwise the sign is copied as it stands, as in "5%" or
        // "%zz".
        if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Reads name="value" pairs up to the first malformed one and keeps those found so far. OAuth
// a="1%2B", b="2" gives a = 1+ and b = 2. When a name comes twice, the last value wins. Another
// scheme, or no header, gives an empty map.
std::map<std::string, std::string> parse_auth_header(const std::string& h) {
    std::map<std::string, std::string> out;
    if (h.rfind("OAuth ", 0) != 0) return out;
    size_t i = 6;
    while (i < h.size()) {
        while (i < h.size() && (h[i] == ' ' || h[i] == ',')) ++i;
        const size_t eq = h.find("=\"", i);
        if (eq == std::string::npos) break;
        const size_t close = h.find('"', eq + 2);
        if (close == std::string::npos) break;
        out[unpct(h.substr(i, eq - i))] = unpct(h.substr(eq + 2, close - eq - 2));
        i = close + 1;
    }
    return out;
}

// Returns the 20-byte digest as 28 base64 characters. The two BIOs form a chain: what is written
// to b64 comes out encoded in mem.
std::string hmac_sha1_base64(const std::string& key, const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    size_t len = 0;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MAC_final(ctx, md, &len, sizeof md);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    b64 = BIO_push(b64, mem);
    // Without this flag the encoder would add a newline, and the comparison with the client's
    // signature would fail.
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO_write(b64, md, static_cast<int>(len));
    // 20 is not a multiple of 3, so the last group, with its padding, is written only by the
    // flush.
    BIO_flush(b64);
    char* p = nullptr;
    const long n = BIO_get_mem_data(mem, &p);
    // p points into mem, so the text must be copied before the chain is freed.
    std::string out(p, n);
    BIO_free_all(b64);
    return out;
}

}  // namespace

// Returns an empty string when the signature fits, otherwise the reason. It parses the header
// again instead of taking the map from authorised, whose lookups may have added empty entries that
// the client never signed.
std::string XFake::check_signature(const httplib::Request& req, const std::string& scheme_host,
                                   const std::string& token_secret) {
    auto oauth = parse_auth_header(req.get_header_value("Authorization"));
    if (!oauth.count("oauth_signature")) return "no signature";
    // operator[] adds a missing key with an empty value, which would join the signed parameters
    // below. Here and at the timestamp a missing key leads to a return, so none gets that far; a
    // new lookup must keep to this.
    if (oauth["oauth_signature_method"] != "HMAC-SHA1") return "not HMAC-SHA1";
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The clock may differ by 300 seconds in either direction. A missing timestamp reads as 0 and
    // is therefore stale.
    if (std::llabs(now - std::atoll(oauth["oauth_timestamp"].c_str())) > 300) return "stale timestamp";
    const std::string given = oauth["oauth_signature"];
    std::vector<std::pair<std::string, std::string>> params;
    // The signature cannot cover itself, and OAuth leaves realm out as well.
    for (const auto& [k, v] : oauth)
        if (k != "oauth_signature" && k != "realm") params.emplace_back(pct(k), pct(v));
    for (const auto& [k, v] : req.params) params.emplace_back(pct(k), pct(v));  // query (and form) parameters
    // OAuth sorts the encoded names, and the values where names are equal, so encoding has to come
    // first. Pairs compare in just that way.
    std::sort(params.begin(), params.end());
    std::string joined;
    for (const auto& [k, v] : params) joined += (joined.empty() ? "" : "&") + k + "=" + v;
    // The joined parameters are encoded a second time: a=1&b=2 goes in as a%3D1%26b%3D2. A JSON
    // body is not among them, so the text of a tweet does not affect the signature.
    const std::string base = req.method + "&" + pct(scheme_host + req.path) + "&" + pct(joined);
    // The & stays even when token_secret is empty, as it is in the first step, before the client
    // holds a token.
    const std::string expected = hmac_sha1_base64(pct(consumer_secret) + "&" + pct(token_secret), base);
    return expected == given ? "" : "signature mismatch";
}

// Serves over TLS with the test CA's certificate. The routes are in place before start.
XFake::XFake() : HttpFake(&test_ca()) {
    server().Post("/oauth/request_token", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        std::map<std::string, std::string> oauth;
        if (!authorised(req, res, oauth)) return;
        if (oauth["oauth_callback"] != "oob") {
            res.status = 401;
            res.set_content(R"({"errors":[{"code":417,"message":"Desktop applications only support the oauth_callback value 'oob'"}]})", "application/json");
            return;
        }
        res.set_content(std::string("oauth_token=") + request_token + "&oauth_token_secret=" + request_secret +
                            "&oauth_callback_confirmed=true",
                        "application/x-www-form-urlencoded");
    });
    server().Post("/oauth/access_token", [this](const httplib::Request& req, httplib::Response& res) {
        record(req);
        std::map<std::string, std::string> oauth;
        if (!authorised(req, res, oauth)) return;
        // authorised also accepts a request signed with the access token, so the token itself is
        // compared here along with the PIN.
        if (oauth["oauth_token"] != request_token || oauth["oauth_verifier"] != pin) {
            res.status = 401;
            res.set_content("Error processing your OAuth request: Invalid oauth_verifier parameter", "text/plain");
            return;
        }
        res.set_content(std::string("oauth_token=") + access_token + "&oauth_token_secret=" + access_secret +
                            "&user_id=6253282&screen_name=" + screen_name,
                        "application/x-www-form-urlencoded");
    });
    server().Post("/2/tweets", [this](const httplib::Request& req, httplib::Response& res) { post_tweet(req, res); });
    start();
}

// Checks run from the sender to the content: signature, access token, shape of the body, forced
// failure, duplicate. The first one that fails decides the answer, and a text is stored only when
// all have passed.
void XFake::post_tweet(const httplib::Request& req, httplib::Response& res) {
    record(req);
    std::map<std::string, std::string> oauth;
    if (!authorised(req, res, oauth)) return;
    if (oauth["oauth_token"] != access_token) {
        res.status = 401;
        res.set_content(R"({"detail":"Unauthorized","status":401,"title":"Unauthorized","type":"about:blank"})",
                        "application/problem+json");
        return;
    }
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // gets the 400 below. The body must hold "text" and nothing else.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.size() != 1 || !body.contains("text") || !body["text"].is_string()) {
        res.status = 400;
        res.set_content(R"({"title":"Invalid Request","detail":"One or more parameters to your request was invalid.","type":"https://api.twitter.com/2/problems/invalid-request"})", "application/json");
        return;
    }
    const std::string text = body["text"];
    // Held to the end, so that checking for a duplicate, storing the text and numbering the post
    // happen as one step.
    std::lock_guard lock(m_);
    // Comes before the duplicate check, so a text refused here is not remembered, and the client
    // can send it again once post_status is back to 0.
    if (const int forced = post_status.load()) {
        res.status = forced;
        if (forced == 429) {
            res.set_header("x-rate-limit-limit", "100");
            res.set_header("x-rate-limit-remaining", "0");
            res.set_header("x-rate-limit-reset", "1767225600");
            res.set_content(R"({"title":"Too Many Requests","detail":"Too Many Requests","type":"about:blank","status":429})", "application/json");
        } else {
            res.set_content(R"({"title":"Service Unavailable","type":"about:blank"})", "application/json");
        }
        return;
    }
    // insert reports false when the same text, byte for byte, was accepted before.
    if (!seen_texts_.insert(text).second) {
        res.status = 403;
        res.set_content(R"({"detail":"You are not allowed to create a Tweet with duplicate content.","type":"about:blank","title":"Forbidden","status":403})", "application/json");
        return;
    }
    posts_.push_back(text);
    res.status = 201;
    // The size is read after push_back, so the first id ends in 193 and the second in 194. It is
    // sent as a string, being too large for a reader that keeps numbers as doubles.
    res.set_content(nlohmann::json{{"data", {{"id", std::to_string(1445880548472328192LL + posts_.size())}, {"text", text}}}}.dump(),
                    "application/json");
}

// Fills oauth for the handler and, on refusal, also writes the 401 answer, so the handler just
// returns. The client sees the same message whatever went wrong; the actual reason goes to stderr.
bool XFake::authorised(const httplib::Request& req, httplib::Response& res, std::map<std::string, std::string>& oauth) {
    oauth = parse_auth_header(req.get_header_value("Authorization"));
    std::string token_secret;
    // A request with an unknown token, or with none, is checked against an empty token secret.
    if (oauth["oauth_token"] == request_token) token_secret = request_secret;
    else if (oauth["oauth_token"] == access_token) token_secret = access_secret;
    const std::string why = oauth["oauth_consumer_key"] != consumer_key
                                ? "unknown consumer key"
                                : check_signature(req, base_url(), token_secret);
    if (why.empty()) return true;
    // Also counts requests with an unknown consumer key, whose signature is not looked at.
    ++bad_signatures_;
    std::fprintf(stderr, "xfake: refused %s: %s\n", req.path.c_str(), why.c_str());
    res.status = 401;
    res.set_content(R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})", "application/json");
    return false;
}

// Returns a copy made under the lock, so the caller can read it while further posts arrive.
std::vector<std::string> XFake::posts() const {
    std::lock_guard lock(m_);
    return posts_;
}

}  // namespace fakes
