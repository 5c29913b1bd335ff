// Token protection on Linux: AES-256-GCM under a per-user key kept in the
// Secret Service, or in a 0600 key file where no Secret Service answers.
#include "secrets.h"

#include <base64.h>

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace secrets {

namespace {

// The first byte of each sealed blob. open_sealed() and sealed_form() refuse any other value, so a
// change here makes the tokens already stored unreadable.
constexpr unsigned char blob_version = 1;
// A blob is version, nonce, ciphertext and tag in that order, so the shortest, for empty text, has
// 1 + 12 + 16 = 29 bytes.
constexpr size_t key_len = 32, nonce_len = 12, tag_len = 16;
// Authenticated with each token but not stored in the blob: seal() and open_sealed() must feed the
// same bytes, or the tag check fails.
const std::string aad = "Tessivo settings token v1";

// Lookup, store and clear all use this schema and its one attribute, "profile", to find the same
// item. It is static because the returned pointer must outlive the call.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.corvalen.Tessivo.SettingsKey",
        SECRET_SCHEMA_NONE,
        {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// The key in the Secret Service: the key, nullopt if none is stored; throws
// Error when no Secret Service answers.
std::optional<std::string> service_key(const Options& o) {
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(schema(), nullptr, &error, "profile", o.profile.c_str(), nullptr);
    if (error) {
        std::string msg = error->message;
        g_error_free(error);
        throw Error("Secret Service: " + msg);
    }
    // Null without an error means that no item matches this profile.
    if (!stored) return std::nullopt;
    std::optional<std::string> key = base64::decode(stored);
    secret_password_free(stored);
    // A stored value that does not decode to exactly 32 bytes is reported like a missing key.
    if (!key || key->size() != key_len) return std::nullopt;
    return key;
}

void store_service_key(const Options& o, const std::string& key) {
    GError* error = nullptr;
    // The service call takes a NUL-terminated text, while a random key may hold a zero byte
    // anywhere; hence base64.
    const std::string text = base64::encode(key);
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tessivo settings key",
                                                   text.c_str(), nullptr, &error, "profile", o.profile.c_str(),
                                                   nullptr);
    if (error) {
        std::string msg = error->message;
        g_error_free(error);
        throw Error("Secret Service: " + msg);
    }
    if (!ok) throw Error("Secret Service refused the key");
}

// Gives the key only if the file belongs to the effective user and holds exactly 32 bytes; every
// failure is the same nullopt. key_file_unusable() tells a missing file from a bad one.
std::optional<std::string> file_key(const Options& o) {
    if (o.key_file.empty()) return std::nullopt;
    // O_NOFOLLOW makes the open fail when the key file's name is itself a symbolic link.
    const int fd = ::open(o.key_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // One byte more than a key, so that a longer file shows itself: it reads as 33 bytes and is
    // refused instead of being cut to a key.
    std::string key(key_len + 1, '\0');
    ssize_t n = -1;
    // Owner and mode are taken from the open descriptor, so they describe the very file that is
    // read, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        if (st.st_mode & 077) ::fchmod(fd, 0600);  // nobody else may read it
        n = ::read(fd, key.data(), key.size());
    }
    ::close(fd);
    if (n != static_cast<ssize_t>(key_len)) return std::nullopt;
    key.resize(key_len);
    return key;
}

// The key is written whole to a file of its own first and only then given the
// key file's name, which it never takes from an existing key: a crash leaves
// no key file or a whole one, never a short one.
std::string create_file_key(const Options& o) {
    if (o.key_file.empty()) throw Error("no key file is configured");
    const std::filesystem::path p(o.key_file);
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, mkostemp() below fails and
    // its error is thrown.
    std::filesystem::create_directories(p.parent_path(), ec);
    ::chmod(p.parent_path().c_str(), 0700);
    std::string key(key_len, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), key_len) != 1) throw Error("no random bytes");
    // The temporary file lies in the key file's own folder, since neither link() nor rename() can
    // cross file systems.
    std::string tmp = o.key_file + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) throw Error("cannot create the key file: " + std::string(std::strerror(errno)));
    // The bytes are synced before the file gets its final name, so that the name cannot outlast a
    // crash without them.
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    ::close(fd);
    // Unlike rename(), link() fails with EEXIST when the name is taken, so a key that already
    // sealed tokens is not overwritten.
    if (ok && ::link(tmp.c_str(), o.key_file.c_str()) != 0) {
        err = errno;
        // A file system without hard links: a rename, which only a key made at this very moment can lose to.
        ok = err != EEXIST && ::access(o.key_file.c_str(), F_OK) != 0 && ::rename(tmp.c_str(), o.key_file.c_str()) == 0;
        if (!ok && err != EEXIST) err = errno;
    }
    ::unlink(tmp.c_str());
    if (!ok) {
        // Another run made the key first: that one serves.
        if (auto k = file_key(o)) return *k;
        throw Error("cannot create the key file: " + std::string(std::strerror(err)));
    }
    // Syncing the folder brings the new name itself to the disk.
    if (const int dfd = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return key;
}

// The key new tokens are sealed with: the Secret Service's, else the key file's.
std::string sealing_key(const Options& o) {
    if (o.use_secret_service) {
        try {
            // Only an absent key leads to a new one; an unreachable service throws and goes to the
            // catch below.
            if (auto k = service_key(o)) return *k;
            std::string key(key_len, '\0');
            if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), key_len) != 1) throw Error("no random bytes");
            // The key is returned only once it is stored. If storing throws, the key is dropped
            // unused and the key file takes over, so nothing is sealed with a key that was never
            // kept.
            store_service_key(o, key);
            return key;
        } catch (const Error&) {
            // No Secret Service on this desktop: the key file serves.
        }
    }
    if (auto k = file_key(o)) return *k;
    // A damaged key seals nothing: it goes aside, with what it sealed, for a new one.
    if (key_file_unusable(o)) set_key_file_aside(o);
    return create_file_key(o);
}

// Lets unique_ptr free the cipher context on every way out, the throw in seal() included.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Returns the raw blob, which protect() then encodes. A token of 40 bytes becomes 1 + 12 + 40 + 16
// = 69 bytes, or 92 characters of base64.
std::string seal(const std::string& key, const std::string& text) {
    std::string nonce(nonce_len, '\0');
    // GCM must not use a nonce twice under one key, so each call draws a new one; sealing the same
    // text twice therefore gives different blobs.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonce_len) != 1) throw Error("no random bytes");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    std::string out(1, static_cast<char>(blob_version));
    out += nonce;
    std::string ct(text.size() + 16, '\0');
    int len = 0, total = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
    // The chain stops at the first step that fails, a null context included. The update with a
    // null output feeds the associated data and must come before the text.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()), &len,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()) + total, &len) == 1;
    total += len;
    std::string tag(tag_len, '\0');
    // The tag exists only after the final step, so it is fetched here and appended last.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_len, tag.data()) == 1;
    if (!ok) throw Error("encryption failed");
    ct.resize(total);
    return out + ct + tag;
}

// Reverses seal(). A wrong key, a changed byte and an unknown version all give nullopt, so a
// caller can simply try the next key.
std::optional<std::string> open_sealed(const std::string& key, const std::string& blob) {
    // The length is checked first because the sizes below are unsigned: a shorter blob would wrap
    // the ciphertext's length around.
    if (blob.size() < 1 + nonce_len + tag_len || static_cast<unsigned char>(blob[0]) != blob_version)
        return std::nullopt;
    const std::string nonce = blob.substr(1, nonce_len);
    const std::string ct = blob.substr(1 + nonce_len, blob.size() - 1 - nonce_len - tag_len);
    std::string tag = blob.substr(blob.size() - tag_len);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    std::string out(ct.size() + 16, '\0');
    int len = 0, total = 0;
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size())) == 1;
    total = len;
    // The expected tag has to be set before the final step, which compares it with the computed
    // one.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_len, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
    // Until the final step succeeds, the decrypted bytes in out are unauthenticated, so none of
    // them are returned.
    if (!ok) return std::nullopt;
    out.resize(total + len);
    return out;
}

}  // namespace

// An Error from sealing_key() or seal() passes through to the caller; the text is never returned
// in clear instead.
std::string protect(const std::string& text, const Options& options) {
    return base64::encode(seal(sealing_key(options), text));
}

std::optional<std::string> unprotect(const std::string& stored, const Options& options) {
    const auto blob = base64::decode(stored);
    if (!blob) return std::nullopt;
    // Either key may have sealed it: the Secret Service can come and go.
    if (options.use_secret_service) {
        // An Error from the service is swallowed so that the key file still gets its turn, as it
        // does when the service's key does not fit.
        try {
            if (auto k = service_key(options))
                if (auto clear = open_sealed(*k, *blob)) return clear;
        } catch (const Error&) {
        }
    }
    if (auto k = file_key(options)) return open_sealed(*k, *blob);
    return std::nullopt;
}

bool key_file_unusable(const Options& options) {
    struct stat st {};
    // lstat() looks at the name itself, so a dangling link counts as there. No configured path, or
    // no file, is not "unusable": a key can simply be created.
    if (options.key_file.empty() || ::lstat(options.key_file.c_str(), &st) != 0) return false;
    // This reads the file in full through file_key(), which also narrows a mode that is too open.
    return !file_key(options);
}

std::string set_key_file_aside(const Options& options) {
    const std::string aside = options.key_file + ".unreadable";
    // rename() keeps the old bytes and frees the name, which create_file_key() needs because its
    // link() refuses a taken one.
    if (::rename(options.key_file.c_str(), aside.c_str()) != 0)
        throw Error("cannot move the key file " + options.key_file + " aside: " + std::strerror(errno));
    return aside;
}

bool sealed_form(const std::string& stored) {
    const auto blob = base64::decode(stored);
    // No key is needed: decodable base64, at least 29 bytes and the version byte decide. The size
    // is tested before the first byte is read, as empty text decodes to an empty blob.
    return blob && blob->size() >= 1 + nonce_len + tag_len && static_cast<unsigned char>((*blob)[0]) == blob_version;
}

bool secret_service_available() {
    GError* error = nullptr;
    // Asks for an open session as well, so a service that refuses one counts as unavailable.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    // The call hands over a reference, which is released here.
    g_object_unref(service);
    return true;
}

void forget_secret_service_key(const Options& options) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "profile", options.profile.c_str(), nullptr);
    // A failure is only freed, not reported: the caller cannot tell whether a key was removed.
    if (error) g_error_free(error);
}

}  // namespace secrets
