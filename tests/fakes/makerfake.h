#pragma once

#include "fakes.h"

#include <atomic>
#include <string>

namespace fakes {

// One of the throw-away minisign key pairs kept in tests/fakes/keys, and
// signatures made with it in this process (OpenSSL's Ed25519 and BLAKE2b-512),
// as minisign makes them: the same texts on every platform.
class MinisignKey {
public:
    enum Which { maker, stranger };
    explicit MinisignKey(Which which = maker);  // throws when the key's text is damaged
    std::string public_key() const;       // the .pub file's text
    std::string public_key_line() const;  // its base64 line, as services.ini holds it
    // The .minisig text for data: "ED" (over its BLAKE2b-512) unless legacy ("Ed").
    // An empty trusted comment gives minisign's own: a time and the signed file's name.
    std::string sign(const std::string& data, bool legacy = false, const std::string& trusted_comment = "") const;

private:
    std::string keynum_, seed_, public_;  // 8, 32 and 32 bytes
};

// The maker's web site: the software page over plain HTTP; the version file,
// the installers, their signatures and the error reports over HTTPS (the
// version file and installers over plain HTTP as well, as a careless site would).
// Every installer address ("/files/Tessivo v<version> setup.exe" or ".deb")
// serves the one installer set by the test.
class MakerFake {
public:
    // How the installer is served.
    enum class Installer {
        Whole,           // all of it
        Missing,         // 404
        StallAfter,      // after_chunks chunks of 1048576 bytes, then silence
        CloseAfter,      // after_chunks chunks, then the connection closes
        Endless,         // a body that never ends (no content-length)
        RedirectToHttp,  // 302 to the same path on the plain-HTTP site
        Trickle,         // the whole length announced, then 2 bytes a second
        Silent,          // the request is read and never answered
    };

    // The version file the site publishes unless told otherwise: the running version.
    static constexpr const char* running_version = "1.2/This is the version you are running.";

    explicit MakerFake(const TestCA* ca = &test_ca());
    ~MakerFake();

    std::string http_url() const { return plain.base_url(); }
    std::string https_url() const { return secure.base_url(); }

    void publish(const std::string& version_file);
    std::atomic<bool> version_drip{false};  // the version file trickles for ever, a byte at a time
    std::atomic<int> version_status{200};
    std::atomic<bool> version_redirect_to_http{false};  // the HTTPS copy sends a 302 to the plain one

    // The installer's bytes (a fixed pattern) and whether "content-length" is sent.
    void set_installer(size_t size, bool content_length = true);
    std::string installer() const;
    std::atomic<Installer> mode{Installer::Whole};
    std::atomic<int> after_chunks{2};

    // The .minisig text served beside every installer; empty: 404.
    void set_signature(const std::string& text);
    // Signs the current installer with key and serves that signature. Its
    // trusted comment names the file as release.sh does: `name`, or by default
    // the installer of the version published now.
    void sign_with(const MinisignKey& key, bool legacy = false, std::string name = "");

    int installer_requests() const;            // GETs of an installer
    // Request targets of the version file, as sent, over HTTPS or plain HTTP.
    std::vector<std::string> version_targets(bool https = true) const;

    HttpFake plain{nullptr};
    HttpFake secure;

private:
    void serve_version(httplib::Response& res);
    void serve_installer(HttpFake& side, const httplib::Request& req, httplib::Response& res);
    void send_installer(httplib::Response& res);

    mutable std::mutex m_;
    std::string version_file_ = running_version;
    std::string installer_;
    bool content_length_ = true;
    std::string signature_;
    std::atomic<bool> stopping_{false};
};

}  // namespace fakes
