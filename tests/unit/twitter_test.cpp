/*
 * Checks OAuth 1.0a request signing from the inside out, then the client built on it. Encoding and
 * form parsing come first, then the base string, then the signature over that string, so a failure
 * in an early test often explains the later ones. The signing vectors are pure computation with
 * nonce and timestamp held constant. The XClient tests talk over loopback to a fake service that
 * counts bad signatures, and follow the order the PIN flow needs: temporary token, PIN, access
 * token, with posting tested on its own.
 */
#include <fakes.h>
#include <oauth1.h>
#include <twitter.h>
#include <xfake.h>

#include "trusting.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// One constant set of credentials and nonce serves the V3 and V4 vectors. Changing a character in
// any of them changes the signatures expected below.
const char* const v3_key = "xvz1evFS4wEEPTGEFPHBog";
const char* const v3_secret = "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc";
const char* const v3_token = "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb";
const char* const v3_token_secret = "LsukesMgRwP8rfpOu3erTl4C94tRXMEQjU6YOh0gV";
const char* const v3_nonce = "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg";

}  // namespace

TEST(OAuthEncoding, PercentEncodingAndFormDecoding) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ladies + Gentlemen", "Ladies%20%2B%20Gentlemen"},
        {"An encoded string!", "An%20encoded%20string%21"},
        {"Dogs, Cats & Mice", "Dogs%2C%20Cats%20%26%20Mice"},
        {"☃", "%E2%98%83"},
        {"-._~azAZ09", "-._~azAZ09"},
    };
    // Both directions are checked with the same pairs. That works because encode writes a space as
    // %20 and a plus as %2B, so decode, which reads a bare '+' as a space, still gets the input
    // back.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(out, oauth1::encode(in));
        EXPECT_EQ(in, oauth1::decode(out));
    }
    // Escapes that are not whole stay as they stand; lower-case hex is read.
    const std::pair<std::string, std::string> loose[] = {
        {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"a%2bb+c", "a+b c"}, {"%00x", std::string("\0x", 2)},
    };
    // Decoding is a single pass: in "a%2bb+c" the escape yields a '+' that is not then turned into
    // a space, while the bare '+' is. The "%00x" row needs an explicit length of 2, as its text
    // holds a NUL.
    for (const auto& [text, decoded] : loose) EXPECT_EQ(decoded, oauth1::decode(text)) << text;
    // Splitting happens before decoding, so the %3D in the last value becomes '=' without cutting
    // it. A name with no '=' gets an empty value, and the trailing '&' adds no pair.
    EXPECT_EQ((oauth1::Params{{"oauth_token", "a b"}, {"x", ""}, {"screen_name", "x=y"}}),
              oauth1::parse_form("oauth_token=a+b&x&screen_name=x%3Dy&"));
}

TEST(OAuthEncoding, BaseUriAndNormalisation) {
    const std::pair<const char*, const char*> uris[] = {
        {"http://EXAMPLE.COM:80/r%20v/X?id=123", "http://example.com/r%20v/X"},
        {"https://www.example.net:8080/?q=1", "https://www.example.net:8080/"},
        {"https://api.x.com:443/2/tweets", "https://api.x.com/2/tweets"},
        {"https://api.x.com", "https://api.x.com/"},
    };
    // Scheme and host end up in lower case and the query is dropped, but the path keeps its case
    // and escapes. A port goes only when it is the scheme's default: 80 for http and 443 for
    // https, while 8080 stays.
    for (const auto& [url, base] : uris) EXPECT_EQ(base, oauth1::base_uri(url)) << url;

    // V1, RFC 5849 §3.4.1: duplicates kept and sorted by value, empty values keep their '='.
    const oauth1::Params v1 = {
        {"c2", ""}, {"a3", "2 q"}, {"oauth_consumer_key", "9dagj38o78pch4q4"}, {"oauth_token", "kkg2d1bg8f75shh5"},
        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", "137131201"}, {"oauth_nonce", "7d8f3e4a"},
    };
    // Query and passed parameters are merged, encoded, sorted, and the joined list is encoded
    // again. The query's b5 decodes to "=%3D", is encoded to "%3D%253D" and appears here as
    // "%253D%25253D". Of the two a3 values "2%20q" sorts before "a", and the method comes out in
    // upper case.
    EXPECT_EQ(
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%"
        "26c2%3D%26oauth_consumer_key%3D9dagj38o78pch4q4%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-"
        "SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5",
        oauth1::base_string("post", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", v1));
}

TEST(OAuthSignature, PublishedAndComputedVectors) {
    const oauth1::Params rfc = {{"oauth_consumer_key", "dpf43f3p2l4k3l03"}, {"oauth_signature_method", "HMAC-SHA1"}};
    // Builds each V2 set from a copy of the shared pair. The order of appending doesn't matter,
    // because the base string sorts its parameters.
    auto with = [&](oauth1::Params extra) {
        oauth1::Params p = rfc;
        p.insert(p.end(), extra.begin(), extra.end());
        return p;
    };
    const oauth1::Params v2a = with({{"oauth_timestamp", "137131200"}, {"oauth_nonce", "wIjqoS"},
                                     {"oauth_callback", "http://printer.example.com/ready"}});
    const oauth1::Params v2b = with({{"oauth_token", "hh8y41x9cueuliin"}, {"oauth_timestamp", "137131201"},
                                     {"oauth_nonce", "walatlh"}, {"oauth_verifier", "hfdp7dh39dks9884"}});
    const oauth1::Params v2c =
        with({{"oauth_token", "nnpp935s01sl7vtp"}, {"oauth_timestamp", "137131202"}, {"oauth_nonce", "chapoH"}});
    const oauth1::Params v3 = {{"oauth_consumer_key", v3_key}, {"oauth_nonce", v3_nonce},
                               {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", "1318622958"},
                               {"oauth_token", v3_token}, {"oauth_version", "1.0"},
                               {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}};
    struct Case {
        const char* name;
        const char* method;
        std::string url;
        oauth1::Params params;
        const char* consumer_secret;
        const char* token_secret;
        const char* signature;
    };
    // The scheme and host are signed too: V2a has the same parameters and secrets under http and
    // https yet gives two signatures, and V3a differs from V3b in the host alone. V2a has an empty
    // token secret because no token exists at that step.
    const Case cases[] = {
        {"V2a", "POST", "https://photos.example.net/initiate", v2a, "kd94hf93k423kf44", "", "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
        {"V2b", "POST", "https://photos.example.net/token", v2b, "kd94hf93k423kf44", "hdhd0244k9j7ao03",
         "gKgrFCywp7rO0OXSjdot/IHF7IU="},
        {"V2c", "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", v2c, "kd94hf93k423kf44",
         "pfkkdhi9sl3r4s00", "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
        {"V2a over http", "POST", "http://photos.example.net/initiate", v2a, "kd94hf93k423kf44", "",
         "mIPx9sQqO97OuihOwUEyB7c4/GI="},
        {"V2b over http", "POST", "http://photos.example.net/token", v2b, "kd94hf93k423kf44", "hdhd0244k9j7ao03",
         "ZgObLakjujpjYvaFipAou+ED/Ks="},
        {"V2c over https", "GET", "https://photos.example.net/photos?file=vacation.jpg&size=original", v2c,
         "kd94hf93k423kf44", "pfkkdhi9sl3r4s00", "91yh92rtXzicpezVYjTDNzieVps="},
        {"V3a", "POST", "https://api.x.com/1.1/statuses/update.json?include_entities=true", v3, v3_secret,
         v3_token_secret, "Ls24cTgThU3wkP5WC2x9Cy8/fF2="},
        {"V3b", "POST", "https://api.twitter.com/1.1/statuses/update.json?include_entities=true", v3, v3_secret,
         v3_token_secret, "hCbJxJn+pNGYRuCBiP3C0vFmvIj="},
        {"V3c", "POST", "https://api.twitter.com/1/statuses/update.json?include_entities=true", v3, v3_secret,
         v3_token_secret, "tnkIjav21oTBz72pVc0CYYt/vVJ="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.signature, oauth1::sign(oauth1::base_string(c.method, c.url, c.params), c.consumer_secret,
                                            c.token_secret))
            << c.name;
}

TEST(OAuthSignature, OurThreeCallsSignAsComputed) {
    struct Case {
        const char* name;
        const char* path;
        const char* token;
        oauth1::Params extra;
        const char* signature;
    };
    // V4c adds no extra parameters, since the text of a post travels in a JSON body and OAuth 1.0a
    // signs only form-encoded bodies.
    const Case cases[] = {
        {"V4a request_token", "/oauth/request_token", "", {{"oauth_callback", "oob"}}, "jc/VgbxSHtvlecdtQHT0gEuVfe0="},
        {"V4b access_token", "/oauth/access_token", v3_token, {{"oauth_verifier", "4868795"}},
         "EuH01k0zkzPbirpQiy4tNsgHMmk="},
        {"V4c POST /2/tweets", "/2/tweets", v3_token, {}, "lr+tV/DKclEvXKVjG6tgaSSLV0k="},
    };
    for (const auto& c : cases) {
        // The request-token step has no token and so no token secret.
        twitter::Client client("https://api.x.com", {v3_key, v3_secret, c.token, *c.token ? v3_token_secret : ""}, {});
        // Nonce and clock are replaceable members of the client. Both must be pinned before
        // authorization() runs, or the signature would differ on each run.
        client.nonce = [] { return std::string(v3_nonce); };
        client.clock = [] { return 1318622958LL; };
        const std::string header =
            client.authorization("POST", std::string("https://api.x.com") + c.path, c.extra, {});
        // Base64 can contain '/', '+' and '=', so the header carries the signature
        // percent-encoded: one ending in "0=" must appear ending in "0%3D".
        EXPECT_NE(std::string::npos, header.find("oauth_signature=\"" + oauth1::encode(c.signature) + "\""))
            << c.name << ": " << header;
        EXPECT_EQ(0u, header.find("OAuth oauth_"));
    }
}

class XClient : public ::testing::Test {
protected:
    // A client with no token, as the request-token step needs; user() below carries the access
    // token pair that posting is signed with.
    twitter::Client app() { return {x.base_url(), {fakes::XFake::consumer_key, fakes::XFake::consumer_secret, "", ""}, trusting()}; }
    twitter::Client user() {
        return {x.base_url(),
                {fakes::XFake::consumer_key, fakes::XFake::consumer_secret, fakes::XFake::access_token,
                 fakes::XFake::access_secret},
                trusting()};
    }
    // GoogleTest builds a new fixture object for each test, so recorded posts, requests and the
    // count of bad signatures start afresh.
    fakes::XFake x;
};

TEST_F(XClient, ThePinFlowYieldsTheUsersTokens) {
    auto temp = app().request_token();
    EXPECT_EQ(fakes::XFake::request_token, temp["oauth_token"]);
    EXPECT_EQ(fakes::XFake::request_secret, temp["oauth_token_secret"]);
    EXPECT_EQ(x.base_url() + "/oauth/authorize?oauth_token=" + fakes::XFake::request_token, temp["auth_url"]);

    // The second step is signed with the temporary token and its secret, so it needs a new client
    // built from the first step's reply.
    twitter::Client second(x.base_url(),
                           {fakes::XFake::consumer_key, fakes::XFake::consumer_secret, temp["oauth_token"],
                            temp["oauth_token_secret"]},
                           trusting());
    auto access = second.access_token(fakes::XFake::pin);
    EXPECT_EQ(fakes::XFake::access_token, access["oauth_token"]);
    EXPECT_EQ(fakes::XFake::access_secret, access["oauth_token_secret"]);
    EXPECT_EQ("xapi", access["screen_name"]);
    EXPECT_EQ(0, x.bad_signatures());

    try {
        second.access_token(" 4868795");  // passed as typed: not the PIN
        FAIL() << "a wrong PIN was accepted";
    } catch (const twitter::Error& e) {
        EXPECT_EQ(401, e.status());
    }
}

TEST_F(XClient, PostingSucceedsOnceThenFailsWithXsOwnWords) {
    const std::string text = "I just pinged example.org using the Tessivo by Corvalen. Ünïcode & co: 100% ✓";
    EXPECT_FALSE(user().post(text).empty());
    EXPECT_EQ(std::vector<std::string>{text}, x.posts());
    EXPECT_EQ("application/json", x.requests().back().content_type);

    struct Case {
        int forced;
        long status;
        const char* words;
    };
    // A forced status of 0 leaves the fake to its own judgement. The text was already posted
    // above, so it answers 403 for a duplicate; the other rows make it answer with the given
    // status.
    const Case cases[] = {
        {0, 403, "You are not allowed to create a Tweet with duplicate content."},
        {429, 429, "Too Many Requests"},
        {402, 402, "Service Unavailable"},
        {503, 503, "Service Unavailable"},
    };
    for (const auto& c : cases) {
        x.post_status = c.forced;
        try {
            user().post(text);
            ADD_FAILURE() << c.status << ": no error";
        } catch (const twitter::Error& e) {
            EXPECT_EQ(c.status, e.status());
            EXPECT_STREQ(c.words, e.what());
        }
    }
}

TEST_F(XClient, ABadSignatureOrUnusableReplyIsAnError) {
    // The key is known but the secret is wrong, so the request arrives well formed and fails on
    // its signature alone.
    twitter::Client forged(x.base_url(), {fakes::XFake::consumer_key, "not-the-secret", "", ""}, trusting());
    EXPECT_THROW(forged.request_token(), twitter::Error);
    EXPECT_EQ(1, x.bad_signatures());

    // This server accepts whatever it is sent, so the three errors below come from how the client
    // reads the replies. The handlers are registered before start().
    fakes::HttpFake odd(&fakes::test_ca());
    odd.server().Post("/oauth/request_token", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Welcome</body></html>", "text/html");
    });
    odd.server().Post("/oauth/access_token", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3 << 20, 'x'), "text/plain");
    });
    odd.server().Post("/2/tweets", [](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(R"({"data":{"id":12}})", "application/json");
    });
    odd.start();
    twitter::Client client(odd.base_url(), {"k", "s", "t", "ts"}, trusting());
    EXPECT_THROW(client.request_token(), twitter::Error);       // HTML, no tokens
    EXPECT_THROW(client.access_token("1234567"), twitter::Error);  // larger than any real reply
    EXPECT_THROW(client.post("x"), twitter::Error);             // an id that is not text
}
