#pragma once

// Per-user protection of stored tokens. A protected token is standard base64
// text; only the same user on the same machine can turn it back.
//
// Linux: AES-256-GCM under a random 256-bit key kept in the desktop's Secret
// Service (libsecret); where none answers, in a key file readable by the user
// alone. Windows: DPAPI for the current user.

#include <optional>
#include <stdexcept>
#include <string>

namespace secrets {

struct Options {
    std::string key_file;            // fallback key file (created 0600 when needed)
    bool use_secret_service = true;  // try the desktop's Secret Service first
    std::string profile = "default"; // names the key in the Secret Service (tests use their own)
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The protected form of text; throws Error when no protection can be had.
std::string protect(const std::string& text, const Options& options);

// The clear text of a protected form; nullopt when it does not decode or decrypt.
std::optional<std::string> unprotect(const std::string& stored, const Options& options);

// Whether a stored text has the shape of a protected form made by protect(),
// whether or not it can be opened here and now: such a text is never a token
// in clear.
bool sealed_form(const std::string& stored);

// Whether the key file is there but cannot serve as a key (empty, short, not
// the user's, not a plain file): what it sealed cannot be opened again.
bool key_file_unusable(const Options& options);

// Moves an unusable key file aside, to its name plus ".unreadable" (replacing an
// older one), so that a new key can take its place; returns where it now is.
// Throws Error when it cannot be moved.
std::string set_key_file_aside(const Options& options);

// Whether a Secret Service answers on this session (for tests and diagnostics).
bool secret_service_available();

// Removes this profile's key from the Secret Service (tests clean up with it).
void forget_secret_service_key(const Options& options);

}  // namespace secrets
