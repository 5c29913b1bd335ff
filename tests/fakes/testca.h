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

}  // namespace fakes
