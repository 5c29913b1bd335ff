// Shows a difference between Wine and Windows with crypt32 alone: an ECDSA
// signature whose r (or s) is shorter than the curve's 32 bytes, as one in about
// 128 P-256 signatures is, fails CryptVerifyCertificateSignatureEx under Wine 8,
// which joins r and s without padding them and splits the 63 bytes in the wrong
// place; Windows verifies it. A certificate chain holding such a signature gets
// CERT_TRUST_IS_NOT_SIGNATURE_VALID (0x8): the test CA (tests/fakes/testca.cpp)
// re-signs until both fill their 32 bytes, and scripts/windows.sh says when this
// stops failing.
//   wine_ecdsa      exit status 0: both signatures verify, as on Windows; 1: the short one fails
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

namespace {

// Two self-signed P-256 certificates of one key: in the first, r takes 31 bytes
// (its DER INTEGER is 02 1f ...); in the second, r and s take 32 each.
const char short_r[] =
    "MIIBjDCCATOgAwIBAgIURnnnupozGcTGmdl7QEWsQX24BzkwCgYIKoZIzj0EAwIw"
    "GzEZMBcGA1UEAwwQRUNEU0Egcnx8cyBjaGVjazAgFw0yNjEyMTcyMjI5MzJaGA8y"
    "MTI2MTEyMzIyMjkzMlowGzEZMBcGA1UEAwwQRUNEU0Egcnx8cyBjaGVjazBZMBMG"
    "ByqGSM49AgEGCCqGSM49AwEHA0IABAA978tuTT+VKCVXMakZuqAt62blipOrhyNY"
    "4nHeQxXFqLl8mtAQInr7jn2sJCnfcNFTPPVW8XJD0lem5N0Q3mCjUzBRMB0GA1Ud"
    "DgQWBBRsbLkCc05fcNrM1a2CTmkydB+g8zAfBgNVHSMEGDAWgBRsbLkCc05fcNrM"
    "1a2CTmkydB+g8zAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCHyoH"
    "lesQYh3YY0MR0T8RYDcviPAtdk8ZAzia5cgoLz8CIQCs18OIIYXWUYp6PG5ENlaa"
    "9C+2tnc5J1FIQwHmEVCX3Q==";
const char full_r_s[] =
    "MIIBjTCCATOgAwIBAgIUTlwJWFUQIRHnaBkRCAU9A/dkQUIwCgYIKoZIzj0EAwIw"
    "GzEZMBcGA1UEAwwQRUNEU0Egcnx8cyBjaGVjazAgFw0yNjEyMTcyMjI5MTJaGA8y"
    "MTI2MTEyMzIyMjkxMlowGzEZMBcGA1UEAwwQRUNEU0Egcnx8cyBjaGVjazBZMBMG"
    "ByqGSM49AgEGCCqGSM49AwEHA0IABAA978tuTT+VKCVXMakZuqAt62blipOrhyNY"
    "4nHeQxXFqLl8mtAQInr7jn2sJCnfcNFTPPVW8XJD0lem5N0Q3mCjUzBRMB0GA1Ud"
    "DgQWBBRsbLkCc05fcNrM1a2CTmkydB+g8zAfBgNVHSMEGDAWgBRsbLkCc05fcNrM"
    "1a2CTmkydB+g8zAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIQCB"
    "81lrN5UaClD/D22DbyDgSuKM8w7aek6/HVe3NBKbmQIgWhRjGpZcpvDuYGElPguu"
    "y/bdIgSZIl0ByCAf52Cmv+k=";

// 1: the signature verifies, 0: it does not, -1: the certificate could not be read.
int verifies(const char* base64) {
    BYTE der[1024];
    DWORD size = sizeof der;
    if (!CryptStringToBinaryA(base64, 0, CRYPT_STRING_BASE64, der, &size, nullptr, nullptr)) return -1;
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, size);
    if (!cert) return -1;
    const BOOL ok = CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                                      const_cast<CERT_CONTEXT*>(cert),
                                                      CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                                      const_cast<CERT_CONTEXT*>(cert), 0, nullptr);
    const DWORD err = GetLastError();
    CertFreeCertificateContext(cert);
    if (!ok) std::printf("  (error 0x%08lx)\n", err);
    return ok ? 1 : 0;
}

const char* said(int v) { return v > 0 ? "verifies" : v == 0 ? "does not verify" : "could not be read"; }

}  // namespace

int main() {
    const int full = verifies(full_r_s);
    const int shortened = verifies(short_r);
    std::printf("32-byte r and s: %s; 31-byte r: %s\n", said(full), said(shortened));
    if (full != 1 || shortened < 0) return 2;
    return shortened == 1 ? 0 : 1;
}
