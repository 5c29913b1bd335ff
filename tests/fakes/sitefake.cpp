/*
 * Maps the path of each GET to a regular file under one root folder and streams that file back, on
 * a plain and a TLS server that share the same handler code. site_file decides which file a path
 * may name, content_type labels it, and serve registers the route that joins the two. Each server
 * records a request before the disk is looked at, so paths that end in a 404 are recorded as well.
 */
#include "sitefake.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

namespace fakes {

namespace fs = std::filesystem;

// Collects the path segment by segment, dropping empty and "." ones: "/a//./b" becomes a/b. "/"
// leaves rel empty and so names the folder itself, which is_regular_file turns down. canonical
// fails for a path that does not exist, so a missing file also gives the empty result.
fs::path site_file(const fs::path& root, const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    fs::path rel;
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string seg = path.substr(start, slash - start);
        if (seg == "..") return {};
        if (!seg.empty() && seg != ".") rel /= seg;
        start = slash + 1;
    }
    std::error_code ec;
    const fs::path base = fs::canonical(root, ec);
    if (ec) return {};
    const fs::path file = fs::canonical(base / rel, ec);
    if (ec || !fs::is_regular_file(file, ec)) return {};
    // A symbolic link inside the folder may still point out of it.
    const auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    // Whole names are compared, not text: /srv/site2/x does not count as lying under /srv/site.
    if (b != base.end()) return {};
    return file;
}

namespace {

std::string content_type(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".txt" || ext == ".minisig" || ext == ".pub") return "text/plain; charset=utf-8";
    if (ext == ".deb") return "application/vnd.debian.binary-package";
    if (ext == ".html" || ext == ".php") return "text/html; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

SiteFake::SiteFake(fs::path root, const TestCA* tls_ca) : root_(std::move(root)), http_(nullptr), https_(tls_ca) {
    serve(http_);
    serve(https_);
    https_.server().Post("/logerrors.php", [this](const httplib::Request& req, httplib::Response& res) {
        https_.record(req);
        res.set_content("Thank you.", "text/plain");
    });
    http_.start();
    https_.start();
}

void SiteFake::serve(HttpFake& fake) {
    fake.server().Get(R"(/.*)", [this, &fake](const httplib::Request& req, httplib::Response& res) {
        fake.record(req);
        const fs::path file = site_file(root_, req.path);
        if (file.empty()) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // Shared, because the provider runs after this handler has returned and must be copyable,
        // which a bare ifstream is not.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        if (ec || !*in) {
            res.status = 500;
            return;
        }
        // Streamed, so an installer of any size costs one buffer.
        res.set_content_provider(static_cast<size_t>(size), content_type(file),
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buf[65536];
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     const auto n = in->read(buf, std::min(length, sizeof buf)).gcount();
                                     // Nothing could be read, as when the file has shrunk since
                                     // file_size. The promised length can no longer be met, so
                                     // false breaks the reply off.
                                     if (n <= 0) return false;
                                     return sink.write(buf, static_cast<size_t>(n));
                                 });
    });
}

}  // namespace fakes
