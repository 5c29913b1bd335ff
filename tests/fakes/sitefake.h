#pragma once

#include "fakes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fakes {

// The maker's site as static files: a folder laid out as the site serves it
// (scripts/release.sh writes one), on plain HTTP and HTTPS at once, as the
// version file and the installers are fetched over different schemes.
// The error-report endpoint answers too, since it lives on the same site.
class SiteFake {
public:
    explicit SiteFake(std::filesystem::path root, const TestCA* tls_ca = &test_ca());
    std::string http_url() const { return http_.base_url(); }
    std::string https_url() const { return https_.base_url(); }
    // What each scheme was asked, in order.
    std::vector<Request> http_requests() const { return http_.requests(); }
    std::vector<Request> https_requests() const { return https_.requests(); }

private:
    void serve(HttpFake& fake);

    std::filesystem::path root_;
    HttpFake http_;
    HttpFake https_;
};

// The regular file under root that a decoded request path names; empty when
// it names none, or would reach outside root (".." segments, symbolic links).
std::filesystem::path site_file(const std::filesystem::path& root, const std::string& path);

}  // namespace fakes
