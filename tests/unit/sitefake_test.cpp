#include <fakes.h>
#include <http.h>
#include <sitefake.h>

#include "trusting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A site folder as a release lays it out, beside a file that must stay private.
struct SiteFolder {
    fs::path dir = fakes::make_temp_dir("tessivo-site");
    fs::path root = dir / "site";
    std::string installer;
    SiteFolder() {
        write(root / "files/update files/Tessivo Version.txt", "1.3/Faster tests");
        // Bigger than one streamed buffer, with bytes a text path would mangle.
        for (int i = 0; i < 300000; ++i) installer += static_cast<char>((i * 7) % 256);
        write(root / "files/Tessivo v1.3 setup.deb", installer);
        write(dir / "secret.txt", "private");
#ifdef _WIN32
        // Links need a privilege there that tests do not have: the file itself, no way out.
        write(root / "files/same.txt", "1.3/Faster tests");
#else
        fs::create_symlink("../secret.txt", root / "escape.txt");
        fs::create_symlink("update files/Tessivo Version.txt", root / "files/same.txt");
#endif
    }
    ~SiteFolder() { fs::remove_all(dir); }
};

}  // namespace

TEST(SiteFake, ServesTheFolderOverBothSchemesAndNothingOutsideIt) {
    SiteFolder folder;
    fakes::SiteFake site(folder.root);
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/files/update%20files/Tessivo%20Version.txt", 200, "1.3/Faster tests"},
        {"/files/Tessivo%20v1.3%20setup.deb", 200, folder.installer},
        {"/files/same.txt", 200, "1.3/Faster tests"},  // a link that stays inside
        {"/files/absent.txt", 404, "Not Found"},
        {"/files", 404, "Not Found"},  // folders are not listed
        {"/files/", 404, "Not Found"},
        {"/files/%2e%2e/%2e%2e/secret.txt", 404, "Not Found"},
        {"/%2E%2E/secret.txt", 404, "Not Found"},
        {"/files/..%2F..%2Fsecret.txt", 404, "Not Found"},
        {"/escape.txt", 404, "Not Found"},  // a link that leads out
    };
    for (const std::string& base : {site.http_url(), site.https_url()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(base + c.path);
            const auto r = http::get(base + c.path, trusting());
            EXPECT_EQ(c.status, r.status);
            EXPECT_TRUE(r.body == c.body) << r.body.size() << " bytes";
        }
    }
    const auto http_seen = site.http_requests();
    ASSERT_EQ(std::size(cases), http_seen.size());
    EXPECT_EQ("/files/update files/Tessivo Version.txt", http_seen[0].path);
    // The escape attempts reached the server as such, not tidied up on the way.
    EXPECT_EQ(3, std::count_if(http_seen.begin(), http_seen.end(),
                               [](const fakes::Request& r) { return r.path.find("..") != std::string::npos; }));
    EXPECT_EQ(std::size(cases), site.https_requests().size());
}

TEST(SiteFake, TakesErrorReportsLikeTheMakersSite) {
    SiteFolder folder;
    fakes::SiteFake site(folder.root);
    const auto r = http::post_form(site.https_url() + "/logerrors.php", {{"Name", "Tessivo"}}, trusting());
    EXPECT_EQ(200, r.status);
    ASSERT_EQ(1u, site.https_requests().size());
    EXPECT_EQ("Name=Tessivo", site.https_requests()[0].body);
}
