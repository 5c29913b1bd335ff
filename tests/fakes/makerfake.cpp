/*
 * Plays a software maker's web site for update tests and produces the minisign keys and signatures
 * that go with it. Two HTTP fakes, plain and secure, carry the same routes for version file,
 * installer and signature, and each records its own requests, so a test can tell which scheme was
 * used. Handlers read the settings at each request, strings under m_ and switches as atomics, so a
 * test may change them while the servers run. A signature covers the installer present at signing:
 * publish() and set_installer() come before sign_with(). Bodies that stall or never end watch
 * stopping_, which the destructor sets before it stops both servers.
 */
#include "makerfake.h"

#include <base64.h>
#include <update.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fakes {

namespace {

// The unit of after_chunks, and the stretch after which the installer's byte pattern shifts by
// one.
constexpr size_t chunk = 1048576;
// httplib matches the pattern against the whole decoded path, so the spaces are literal and
// "/files/Tessivo v1.3 setup.exe.minisig" does not land on the installer route.
const char* const installer_route = R"(/files/Tessivo v[A-Za-z0-9._-]+ setup\.(exe|deb))";

// Signs in one call with the raw 32-byte seed. The digest argument is null because Ed25519 does
// its own hashing. Ed25519 is deterministic, so the same seed and message give the same 64 bytes.
std::string ed25519(const std::string& seed, const std::string& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                     seed.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    size_t len = sig.size();
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        len != 64)
        throw std::runtime_error("Ed25519 signing failed");
    return sig;
}

std::string blake2b512(const std::string& data) {
    std::string out(64, '\0');
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_blake2b512(),
                   nullptr) != 1 ||
        len != 64)
        throw std::runtime_error("BLAKE2b-512 failed");
    return out;
}

// The second line of a key file (compiled in, so the fakes need no file beside them).
const char* secret_key_line(MinisignKey::Which which) {
    return which == MinisignKey::maker ? TESSIVO_FAKE_MAKER_KEY : TESSIVO_FAKE_STRANGER_KEY;
}

}  // namespace

// A secret key without a password: "Ed", no KDF, "B2", salt 32, two limits of 8,
// then the key number 8, the secret key 64 (seed, public key), a checksum 32.
MinisignKey::MinisignKey(Which which) {
    // Text that isn't valid base64 becomes an empty string, which the size check below turns into
    // the same exception as a wrong key.
    const std::string raw = base64::decode(secret_key_line(which)).value_or("");
    // The explicit length of 6 matters: the literal holds zero bytes, and without it the string
    // would end after "Ed". The total is 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32 = 158.
    if (raw.size() != 158 || raw.compare(0, 6, std::string("Ed\0\0B2", 6)) != 0)
        throw std::runtime_error("a fake's minisign key is not an unencrypted minisign secret key");
    // The fields before the key number take 54 bytes. The 64-byte secret key then starts at 62,
    // its first half being the seed and its second half, from 94, the public key.
    keynum_ = raw.substr(54, 8);
    seed_ = raw.substr(62, 32);
    public_ = raw.substr(94, 32);
}

std::string MinisignKey::public_key() const {
    char id[17];
    uint64_t n = 0;
    // Reads the key number as little-endian, from the last byte to the first: bytes 01 02 03 04 05
    // 06 07 08 print as 0807060504030201. The buffer holds those 16 digits and the terminator.
    for (size_t i = 8; i-- > 0;) n = n << 8 | static_cast<unsigned char>(keynum_[i]);
    std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(n));
    return std::string("untrusted comment: minisign public key ") + id + "\n" + public_key_line() + "\n";
}

// Encodes 2 + 8 + 32 = 42 bytes, which makes 56 base64 characters without padding.
std::string MinisignKey::public_key_line() const { return base64::encode("Ed" + keynum_ + public_); }

std::string MinisignKey::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
    // The legacy form signs the data itself, the other one its 64-byte hash. The tag in the text
    // below must agree with this choice, as it tells a verifier which of the two to check.
    const std::string sig = ed25519(seed_, legacy ? data : blake2b512(data));
    std::string comment = trusted_comment;
    if (comment.empty()) {
        // Shared by every key in the process, so each default comment names another file:
        // signed-0, signed-1 and so on.
        static std::atomic<int> counter{0};
        comment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:signed-" + std::to_string(counter++) +
                  (legacy ? "" : "\thashed");
    }
    // The second signature covers the bare 64 signature bytes followed by the comment, without
    // tag, key number or the "trusted comment: " prefix. Changing the comment afterwards therefore
    // breaks it.
    return "untrusted comment: signature from minisign secret key\n" + base64::encode((legacy ? "Ed" : "ED") + keynum_ + sig) +
           "\ntrusted comment: " + comment + "\n" + base64::encode(ed25519(seed_, sig + comment)) + "\n";
}

MakerFake::MakerFake(const TestCA* ca) : secure(ca) {
    // The handlers keep pointers to the two members, so a MakerFake must stay where it was built.
    for (HttpFake* side : {&plain, &secure}) {
        // The version file over both schemes: the program asks over HTTPS, the plain copy shows it never uses that one.
        side->server().Get("/files/update files/Tessivo Version.txt",
                           [this, side](const httplib::Request& req, httplib::Response& res) {
                               side->record(req);
                               if (side == &secure && version_redirect_to_http)
                                   res.set_redirect(plain.base_url() + req.target);
                               else
                                   serve_version(res);
                           });
        side->server().Get(installer_route, [this, side](const httplib::Request& req, httplib::Response& res) {
            side->record(req);
            serve_installer(*side, req, res);
        });
        side->server().Get(std::string(installer_route) + R"(\.minisig)",
                           [this, side](const httplib::Request& req, httplib::Response& res) {
                               side->record(req);
                               std::lock_guard lock(m_);
                               if (signature_.empty()) {
                                   res.status = 404;
                                   res.set_content("Not Found", "text/plain");
                               } else {
                                   res.set_content(signature_, "text/plain");
                               }
                           });
    }
    plain.server().Get("/corvalensoftware.php", [this](const httplib::Request& req, httplib::Response& res) {
        plain.record(req);
        res.set_content("<html><body>Tessivo downloads</body></html>", "text/html");
    });
    secure.server().Post("/logerrors.php", [this](const httplib::Request& req, httplib::Response& res) {
        secure.record(req);
        res.set_content("Thank you.", "text/plain");
    });
    // Started last, when all routes are registered and every member the handlers read has been
    // constructed.
    plain.start();
    secure.start();
}

void MakerFake::serve_version(httplib::Response& res) {
    if (version_drip) {
        res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
            // One byte every 200 ms keeps the transfer alive without ever finishing it. The
            // provider ends once the fake stops or the client has gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return !stopping_ && sink.is_writable() && sink.write("1", 1);
        });
        return;
    }
    std::lock_guard lock(m_);
    res.status = version_status;
    res.set_content(version_file_, "text/plain");
}

void MakerFake::serve_installer(HttpFake& side, const httplib::Request& req, httplib::Response& res) {
    switch (mode.load()) {
    case Installer::Missing:
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    case Installer::RedirectToHttp:
        // Only the HTTPS side redirects. The plain side falls through to the whole installer, so
        // the redirect leads to a real file and not into a loop.
        if (&side == &secure) {
            res.set_redirect(plain.base_url() + req.path);
            return;
        }
        break;
    case Installer::Silent:
        // Holds the request for up to 6000 * 10 ms = 60 seconds without answering; changing mode
        // or destroying the fake lets it go within about one nap.
        for (int i = 0; i < 6000 && !stopping_ && mode == Installer::Silent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 503;
        return;
    case Installer::Endless:
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            static const std::string block(65536, 'x');
            return !stopping_ && sink.write(block.data(), block.size());
        });
        return;
    default:
        break;
    }
    send_installer(res);
}

// The installer's bytes as the mode has them: whole, trickled, or cut off.
void MakerFake::send_installer(httplib::Response& res) {
    std::string body;
    bool with_length;
    {
        // Bytes and length setting are copied together, so a set_installer() during a download
        // can't mix two installers. The lock is gone before any data is sent.
        std::lock_guard lock(m_);
        body = installer_;
        with_length = content_length_;
    }
    // Mode and cut are fixed for this response; a later change affects the next request. With
    // after_chunks at 2 the cut is 2097152 bytes.
    const Installer how = mode;
    const size_t cut = static_cast<size_t>(after_chunks.load()) * chunk;
    // Captures by value because httplib calls it after this function has returned, when the locals
    // are gone.
    auto provider = [this, body, how, cut](size_t offset, httplib::DataSink& sink) {
        if (how == Installer::Trickle) {
            // 100 naps of 10 ms make the second between two-byte writes and let the destructor
            // interrupt it.
            for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !stopping_ && offset + 2 <= body.size() && sink.write(body.data() + offset, 2);
        }
        if ((how == Installer::StallAfter || how == Installer::CloseAfter) && offset >= cut) {
            // A stall keeps the connection open and silent until the client leaves or the fake
            // stops. Both modes then return false, which ends the response short of its full body.
            if (how == Installer::StallAfter)
                while (!stopping_ && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        if (offset >= body.size()) {
            // Without a length, done() is what ends the chunked body properly; returning false
            // instead would look like a broken transfer.
            sink.done();
            return true;
        }
        size_t n = std::min<size_t>(65536, body.size() - offset);
        // Keeps a block from crossing the cut: at offset 2097000 with a cut of 2097152 only 152
        // bytes go out.
        if (how == Installer::StallAfter || how == Installer::CloseAfter) n = std::min(n, cut - offset);
        return sink.write(body.data() + offset, n);
    };
    // The full size is announced even in the modes that stop early, so a client can tell that
    // bytes are missing. The chunked form gives it no size.
    if (with_length)
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                     return provider(offset, sink);
                                 });
    else
        res.set_chunked_content_provider("application/octet-stream", provider);
}

MakerFake::~MakerFake() {
    // The flag goes first, or stop() would wait for bodies that never end. Stopping both here is
    // needed as well: m_ and the strings are declared after the servers and so are destroyed
    // before them, while handlers could still be using them.
    stopping_ = true;
    plain.stop();
    secure.stop();
}

void MakerFake::publish(const std::string& version_file) {
    std::lock_guard lock(m_);
    version_file_ = version_file;
}

void MakerFake::set_installer(size_t size, bool content_length) {
    std::string bytes(size, '\0');
    // Byte 0 is 0, byte 1 is 131 and byte 2 is 262 & 255 = 6. The pattern repeats every 256 bytes,
    // and i / chunk shifts it, so byte 1048576 is 1 instead of 0 and a chunk written in its
    // neighbour's place shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / chunk) & 0xFF);
    std::lock_guard lock(m_);
    installer_ = std::move(bytes);
    content_length_ = content_length;
}

std::string MakerFake::installer() const {
    std::lock_guard lock(m_);
    return installer_;
}

void MakerFake::set_signature(const std::string& text) {
    std::lock_guard lock(m_);
    signature_ = text;
}

void MakerFake::sign_with(const MinisignKey& key, bool legacy, std::string name) {
    // The inner block releases m_ before installer() and set_signature() lock it again; a
    // std::mutex can't be locked twice by one thread.
    if (name.empty()) {
        std::lock_guard lock(m_);
        // The version is the text before the first '/', "1.2" for the default version file;
        // without a slash the whole text is taken.
        name = update::installer_name(version_file_.substr(0, version_file_.find('/')));
    }
    set_signature(key.sign(installer(), legacy, "timestamp:1700000000\tfile:" + name));
}

// Counts requests on both sides whatever the answer was, so a redirect that is followed counts
// twice. Signature requests share the path prefix and are left out by their suffix.
int MakerFake::installer_requests() const {
    int n = 0;
    for (const HttpFake* side : {&plain, &secure})
        for (const auto& r : side->requests())
            if (r.path.rfind("/files/Tessivo v", 0) == 0 && r.path.find(".minisig") == std::string::npos) ++n;
    return n;
}

std::vector<std::string> MakerFake::version_targets(bool https) const {
    std::vector<std::string> out;
    for (const auto& r : (https ? secure : plain).requests())
        if (r.path == "/files/update files/Tessivo Version.txt") out.push_back(r.target);
    return out;
}

}  // namespace fakes
