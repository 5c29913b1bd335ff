#pragma once

// Self-update: the maker's version file, the installer's chunked download and
// the check of its minisign signature. No wx, no application state: plain
// values in, plain values out, failures as update::Error.

#include <http.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace update {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- The version file ----

// Path of the version file on the maker's plain-HTTP site, spaces already encoded.
inline constexpr const char* version_file_path = "/files/update%20files/Tessivo%20Version.txt";
// Start-up must not wait long for the maker's site, whatever it does: with the
// time the program itself takes to start, the menu is up within six seconds.
inline constexpr long check_seconds = 3;
// A version number and a short sentence: anything longer is no version file.
inline constexpr size_t version_file_cap = 4096;

struct Published {
    std::string version;      // field 0
    std::string description;  // field 1, untrimmed
};

// True when s is non-empty ASCII letters, digits, dots, hyphens and underscores:
// it becomes part of an address and of a file name.
bool is_version(std::string_view s);

// Cuts the body at every "/". Nothing when field 0 is no version or there is no
// field 1, or when the body is not UTF-8 text.
std::optional<Published> parse_version_file(std::string_view body);

// Fetches and reads the version file of the site (e.g. "http://host"). The
// whole exchange ends within check_seconds and reads at most version_file_cap
// bytes. Nothing when the reply is no usable version file; throws http::Error
// when there is no reply.
std::optional<Published> fetch_published(const std::string& site, http::Options options);

// ---- The installer ----

// "Tessivo v" + version + " setup" + this platform's installer extension.
std::string installer_name(const std::string& version);
// Its address on the maker's HTTPS site, the spaces percent-encoded.
std::string installer_url(const std::string& site, const std::string& version);
// Where it is saved: the folder, this platform's separator, the installer's name.
std::string installer_path(const std::string& folder, const std::string& version);

inline constexpr size_t chunk_size = 1048576;

// A GET whose body is taken chunk by chunk, on demand, on the caller's thread.
// Between two calls of next() nothing is read, so the socket buffers hold the
// server back and memory stays bounded by one chunk.
class Download {
public:
    // Sends the request and waits for the final reply's headers. Redirects are
    // followed to HTTPS only unless allow_http. Throws Error when there is no
    // reply, its status is not 2xx, or its content-length is no whole number.
    Download(const std::string& url, const http::Options& options, bool allow_http = false,
             size_t chunk = chunk_size);
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    long status() const;
    // The announced content-length; 0 when there is none.
    std::int64_t size() const;
    // The next chunk of the body, at most `chunk` bytes, blocking no longer
    // than the stall limit. Empty once the body has ended. Throws Error when
    // the transfer fails (stalled, broken off, refused redirect).
    std::string next();
    // Ends the transfer and closes the connection.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole body of a small file (a signature), over HTTPS only; throws Error
// on failure or when the body exceeds cap bytes.
std::string fetch_small(const std::string& url, const http::Options& options, size_t cap);

// ---- minisign signatures ----

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature is over the file's BLAKE2b-512
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// The public key: a minisign .pub file's text, or its base64 line alone.
std::optional<PublicKey> parse_public_key(std::string_view text);
// A .minisig file's text.
std::optional<Signature> parse_signature(std::string_view text);

// True when the signature is by that key, holds for the file, and its trusted
// comment is the signed one. Throws Error when the file cannot be read.
bool verify_file(const std::string& path, const Signature& signature, const PublicKey& key);

// Convenience: parses both texts, then verifies. False on any malformed text.
bool verify_file(const std::string& path, std::string_view signature_text, std::string_view public_key_text);

// The signature's address beside the installer's.
inline std::string signature_url(const std::string& installer_url) { return installer_url + ".minisig"; }
// How large a signature file may be (a minisign signature is a few hundred bytes).
inline constexpr size_t signature_cap = 16384;

}  // namespace update
