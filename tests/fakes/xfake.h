#pragma once

#include "fakes.h"

#include <set>

namespace fakes {

// The X API on loopback: the three OAuth endpoints and POST /2/tweets. Every
// request's signature is recomputed here by code of the fake's own and a
// mismatch answers 401, as X does.
class XFake : public HttpFake {
public:
    static constexpr const char* consumer_key = "fake-consumer-key";
    static constexpr const char* consumer_secret = "fake-consumer-secret";
    static constexpr const char* request_token = "req-token-hh5s93j4";
    static constexpr const char* request_secret = "req-secret-hdhd0244";
    static constexpr const char* pin = "4868795";
    static constexpr const char* access_token = "6253282-eWudHldSbIaelX7swmsiHImEL4KinwaGloHANdrY";
    static constexpr const char* access_secret = "2EEfA6BG5ly3sR3XjE0IBSnlQu4ZrUzPiYTmrkVU";
    static constexpr const char* screen_name = "xapi";

    XFake();

    std::atomic<int> post_status{0};  // non-zero: answer posts with this failure
    std::vector<std::string> posts() const;
    int bad_signatures() const { return bad_signatures_; }

    // The fake's own signature check; the reason it fails, or "" when it holds.
    static std::string check_signature(const httplib::Request& req, const std::string& scheme_host,
                                       const std::string& token_secret_for_token);

private:
    void post_tweet(const httplib::Request& req, httplib::Response& res);
    bool authorised(const httplib::Request& req, httplib::Response& res, std::map<std::string, std::string>& oauth);
    mutable std::mutex m_;
    std::vector<std::string> posts_;
    std::set<std::string> seen_texts_;
    std::atomic<int> bad_signatures_{0};
};

}  // namespace fakes
