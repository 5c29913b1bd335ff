/*
 * Makes throwaway TLS certificates with OpenSSL and offers helpers for a test's surroundings: the
 * listening address, temporary folders and environment variables. TestCA::create generates a CA
 * and a server certificate signed by it and writes them as PEM files. test_ca and stranger_ca each
 * keep one such set for the life of the process. Failures caught by check become exceptions.
 */
#include "testca.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <utf8.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

namespace fakes {

namespace {

// Turns an OpenSSL free function into a deleter. The function is part of the type, so the
// unique_ptr need not store a pointer to it.
template <typename T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Free<X509, X509_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// ctx shows both certificates to the extension code: "hash" is computed from the public key of
// cert, and "keyid" is taken from the issuer's subject key identifier. So cert needs its key
// first, and the issuer must already carry that extension.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so ext is still ours to free.
    X509_EXTENSION_free(ext);
}

// Whether the certificate's ECDSA signature holds an r and an s of 32 bytes each.
bool full_width_signature(const X509* cert) {
    const ASN1_BIT_STRING* sig = nullptr;
    X509_get0_signature(&sig, nullptr, cert);
    const unsigned char* p = ASN1_STRING_get0_data(sig);
    std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>> parsed(d2i_ECDSA_SIG(nullptr, &p, ASN1_STRING_length(sig)));
    check(parsed != nullptr, "reading the signature");
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(parsed.get(), &r, &s);
    // BN_num_bytes leaves out leading zero bytes, so an r below 2^248 counts as 31 bytes or fewer.
    return BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
}

// Without an issuer the certificate is signed with its own key. Signing comes last, since the
// signature covers the fields and extensions set before it. ECDSA draws a fresh random number for
// each signature, so signing again gives another r and s, and the loop at the end finds a fitting
// pair.
CertPtr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca,
                  const std::string& extra_ip = "") {
    CertPtr cert(X509_new());
    // Versions are counted from 0: 2 stands for X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starts an hour back, so that a clock running slightly behind still finds the certificate
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // The subject must be filled in by now: a self-signed certificate copies its own name as the
    // issuer.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        const std::string san = "IP:127.0.0.1,DNS:localhost" + (extra_ip.empty() ? "" : ",IP:" + extra_ip);
        add_ext(cert.get(), signer, NID_subject_alt_name, san.c_str());
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signed again until r and s each fill the curve's 32 bytes: Wine's crypt32
    // calls a shorter one, as about one signature in 128 has, bad
    // (tests/windows/ecdsa.cpp), and the whole chain with it.
    do check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
    while (!full_width_signature(cert.get()));
    return cert;
}

// Writes cert if there is one, otherwise key, without a passphrase. The result is checked only
// after fclose, so a failed write does not leave the file open.
void write_pem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "writing a PEM file");
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "PEM output");
}

}  // namespace

// Hands out a reference, so assigning to it changes the address for later callers.
std::string& listen_host() {
    static std::string host = "127.0.0.1";
    return host;
}

std::string make_temp_dir(const std::string& hint) {
    // mkdtemp's promise everywhere: a new folder of our own, never one that was there.
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex m;
    std::lock_guard lock(m);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = std::filesystem::temp_directory_path() / (hint + "-" + std::to_string(rng() % 1000000000));
        std::error_code ec;
        // For a folder that already exists, create_directory returns false, so a taken name leads
        // to another attempt.
        if (std::filesystem::create_directory(dir, ec)) return dir.string();
    }
    check(false, "temporary folder");
    return {};
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());  // empty removes it
#else
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#endif
}

#ifdef _WIN32
// The old value is copied first, as the pointer from getenv may not outlive the change. An empty
// dir removes all three variables, which is how restore_home brings back a home that was not set.
std::string set_home(const std::string& dir) {
    const char* old = std::getenv("USERPROFILE");
    const std::string before = old ? old : "";
    set_env("USERPROFILE", dir);
    set_env("APPDATA", dir.empty() ? "" : dir + "\\AppData\\Roaming");
    set_env("LOCALAPPDATA", dir.empty() ? "" : dir + "\\AppData\\Local");
    return before;
}
#else
std::string set_home(const std::string& dir) {
    const char* old = std::getenv("HOME");
    const std::string before = old ? old : "";
    set_env("HOME", dir);
    return before;
}
#endif

void restore_home(const std::string& old) { set_home(old); }

// The CA is made first, since its certificate and key sign the server's. Its private key is not
// written out and is freed on return, so no further certificate can be signed with it. The folder
// stays until someone removes it: ProcessCA does so, a direct caller has to.
TestCA TestCA::create(const std::string& dir_hint, const std::string& extra_ip) {
    TestCA ca;
    ca.dir = make_temp_dir(dir_hint);
    KeyPtr ca_key = new_key();
    CertPtr ca_cert = make_cert(ca_key.get(), "Tessivo test CA", nullptr, nullptr, 1, true);
    KeyPtr srv_key = new_key();
    CertPtr srv_cert = make_cert(srv_key.get(), "localhost", ca_cert.get(), ca_key.get(), 2, false, extra_ip);
    ca.ca_cert = ca.dir + "/ca.pem";
    ca.server_cert = ca.dir + "/server.pem";
    ca.server_key = ca.dir + "/server-key.pem";
    write_pem(ca.ca_cert, ca_cert.get(), nullptr);
    write_pem(ca.server_cert, srv_cert.get(), nullptr);
    write_pem(ca.server_key, nullptr, srv_key.get());
    return ca;
}

namespace {

// A CA of this process: its folder, private keys included, goes when the process ends.
struct ProcessCA : TestCA {
    explicit ProcessCA(const char* hint) : TestCA(TestCA::create(hint)) {}
    ~ProcessCA() {
        std::error_code ec;
        std::filesystem::remove_all(utf8::to_path(dir), ec);
    }
};

}  // namespace

const TestCA& test_ca() {
    static const ProcessCA ca("tessivo-ca");
    return ca;
}

// Its certificates bear the same names as those of test_ca, but other keys, so a client that
// trusts test_ca has to reject them by the signature.
const TestCA& stranger_ca() {
    static const ProcessCA ca("tessivo-stranger-ca");
    return ca;
}

}  // namespace fakes
