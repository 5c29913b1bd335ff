#pragma once

#include <string>

namespace fakes {

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, written as PEM files into a fresh folder. The
// program trusts them only through the CA-bundle setting.
struct TestCA {
    std::string dir;
    std::string ca_cert;      // PEM file of the CA certificate: the bundle to trust
    std::string server_cert;  // PEM file of the server certificate
    std::string server_key;   // PEM file of its private key

    // Makes a new CA and server certificate under a new temporary folder. The
    // certificate names 127.0.0.1 and localhost, and extra_ip when given.
    static TestCA create(const std::string& dir_hint = "tessivo-ca", const std::string& extra_ip = "");
};

// The shared CA of this test process (created on first use).
const TestCA& test_ca();
// A second CA nobody trusts: its server certificate is the "wrong certificate".
const TestCA& stranger_ca();

// The address fakes listen on: 127.0.0.1 unless a benchmark moves them into
// a test network namespace.
std::string& listen_host();

// A new empty temporary folder.
std::string make_temp_dir(const std::string& hint);

// Sets (or, with an empty value, clears) an environment variable.
void set_env(const char* name, const std::string& value);
// Makes dir the user's home folder for what follows: HOME, or on Windows
// %USERPROFILE% with %APPDATA% and %LOCALAPPDATA% under it. Returns the old value for restore_home.
std::string set_home(const std::string& dir);
void restore_home(const std::string& old);

}  // namespace fakes
