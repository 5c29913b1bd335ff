#pragma once

// Self-update: the maker's version file, the installer's chunked download and
// the check of its minisign signature. No wx, no application state: plain
// values in, plain values out, failures as update::Error.

#include <http.h>

#include <array>
#include <chrono>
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

// Path of the version file on the maker's site, spaces already encoded.
inline constexpr const char* version_file_path = "/files/update%20files/Tessivo%20Version.txt";
// Start-up waits no longer than this for the maker's site, name lookup included.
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

// Orders two dotted-number versions ("1.10" after "1.9"; "1.3" equals
// "1.3.0"): negative, zero or positive. Nothing when either is not digits
// separated by single dots.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Cuts the body at every "/". Nothing when field 0 is no version or there is no
// field 1, or when the body is not UTF-8 text.
std::optional<Published> parse_version_file(std::string_view body);

// Fetches and reads the version file of the site (e.g. "https://host"). The
// whole exchange ends within check_seconds and reads at most version_file_cap
// bytes. Nothing when the reply is no usable version file; throws http::Error
// when there is no reply.
std::optional<Published> fetch_published(const std::string& site, http::Options options);

// The same on a thread of its own, waiting at most `wait` for it: nothing
// when no usable answer came by then. A late answer is dropped, and nobody
// waits for that thread (a name lookup that never ends included).
std::optional<Published> fetch_published_within(const std::string& site, const http::Options& options,
                                                std::chrono::milliseconds wait);

// ---- The installer ----

// "Tessivo v" + version + " setup" + this platform's installer extension.
std::string installer_name(const std::string& version);
// Its address on the maker's HTTPS site, the spaces percent-encoded.
std::string installer_url(const std::string& site, const std::string& version);
// Where it is saved: the folder, this platform's separator, the installer's name.
std::string installer_path(const std::string& folder, const std::string& version);

inline constexpr size_t chunk_size = 1048576;

// A transfer that has stopped moving: no final headers within the connect and
// stall limits, or too little body for too long.
class Stalled : public Error {
public:
    using Error::Error;
};

// How a Download gives up, and how much it holds.
struct DownloadLimits {
    // Less than slow_bytes of body in slow_seconds: the transfer has stopped.
    long slow_seconds = 30;
    size_t slow_bytes = 1024;
    // The body may not grow past this; 0: no cap.
    std::int64_t max_size = 0;
    // Bytes held for the caller before reading pauses.
    size_t buffer = 2 * chunk_size;
};

// A GET whose body is received on a thread of its own into a bounded buffer
// and taken by the caller, who never waits for the network: the window that
// shows its progress answers throughout.
class Download {
public:
    using Limits = DownloadLimits;

    // Starts the request and returns at once. Redirects are followed to HTTPS
    // only unless allow_http. The options' connect and stall limits bound the
    // wait for the final reply's headers; its total limit is not used.
    Download(const std::string& url, const http::Options& options, bool allow_http = false,
             const Limits& limits = {});
    // Abandons the transfer: waits a moment for the connection to close, then
    // lets it end on its own.
    ~Download();
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // Whether the final reply's headers have come and were accepted: a 2xx
    // status and a content-length that is a whole number within max_size.
    bool started() const;
    long status() const;
    // The announced content-length; 0 when there is none (or before started()).
    std::int64_t size() const;

    // Up to max bytes of what has arrived; empty when nothing is waiting.
    // Never waits. Once the bytes that came before a failure are taken, throws
    // Stalled when the transfer stopped moving and Error on any other failure
    // (no reply, refused status or length, broken off, cap passed).
    std::string take(size_t max = chunk_size);
    // True when the body has ended and all of it has been taken.
    bool ended() const;

    // Blocking forms for callers that may wait: the headers (throwing as take
    // does), and the next whole chunk or the rest (empty at the end).
    void wait_started();
    std::string next(size_t max = chunk_size);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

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

// True when the trusted comment is minisign's own form, "timestamp:" then
// tab-separated fields, with exactly one "file:" field, naming exactly `name`.
bool names_file(std::string_view trusted_comment, std::string_view name);

// The installer check: the signature is prehashed ("ED"), verifies under the
// key, and its trusted comment names the installer. False on any malformed text.
bool verify_installer(const std::string& path, std::string_view signature_text, std::string_view public_key_text,
                      std::string_view name);

// The signature's address beside the installer's.
inline std::string signature_url(const std::string& installer_url) { return installer_url + ".minisig"; }
// How large a signature file may be (a minisign signature is a few hundred bytes).
inline constexpr size_t signature_cap = 16384;

}  // namespace update
