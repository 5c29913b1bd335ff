// Token protection on Windows: DPAPI, bound to the current user.
#include "secrets.h"

#include <base64.h>

#include <windows.h>
#include <dpapi.h>

namespace secrets {

// Turns a token into base64 text around a DPAPI blob and back again. protect throws when
// encryption fails, while unprotect answers nullopt both for text that is not base64 and for a
// blob DPAPI refuses, so a caller cannot tell those two apart. sealed_form judges stored text by
// its opening bytes without decrypting it. The key-file and secret-service functions are fixed
// answers, as nothing here keeps state.
std::string protect(const std::string& text, const Options&) {
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Tessivo token", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error("CryptProtectData failed");
    std::string bytes(reinterpret_cast<char*>(out.pbData), out.cbData);
    // DPAPI allocates the output and leaves it to the caller, so it is released with LocalFree,
    // after the bytes have been copied out.
    LocalFree(out.pbData);
    return base64::encode(bytes);
}

std::optional<std::string> unprotect(const std::string& stored, const Options&) {
    const auto bytes = base64::decode(stored);
    if (!bytes) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(bytes->size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes->data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string clear(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return clear;
}

bool sealed_form(const std::string& stored) {
    // Every DPAPI blob opens with its version (1) and the provider's identifier;
    // Wine's DPAPI, where people run the program on Linux, writes its own marker.
    static const unsigned char windows[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
                                            0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};
    static const unsigned char wine[] = {0x01, 0x00, 0x00, 0x00, 'W', 'i', 'n', 'e', ' ', 'C',
                                         'r',  'y',  'p',  't',  '3', '2', ' ', 'o', 'k', 0x00};
    // The loop below compares sizeof windows bytes for either marker, so a shorter wine array
    // would be read past its end.
    static_assert(sizeof windows == sizeof wine);
    const auto bytes = base64::decode(stored);
    // The marker takes 20 bytes, and a real blob has more after it, so 21 decoded bytes are the
    // least accepted.
    if (!bytes || bytes->size() <= sizeof windows) return false;
    for (const unsigned char* head : {windows, wine})
        if (bytes->compare(0, sizeof windows, reinterpret_cast<const char*>(head), sizeof windows) == 0) return true;
    return false;
}

// DPAPI keeps no key file.
bool key_file_unusable(const Options&) { return false; }
std::string set_key_file_aside(const Options&) { throw Error("no key file on Windows"); }

bool secret_service_available() { return false; }
void forget_secret_service_key(const Options&) {}

}  // namespace secrets
