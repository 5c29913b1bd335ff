// Token protection on Windows: DPAPI, bound to the current user.
#include "secrets.h"

#include <windows.h>
#include <dpapi.h>

namespace secrets {

std::string protect(const std::string& text, const Options&) {
    DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Tessivo token", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw Error("CryptProtectData failed");
    std::string bytes(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return base64_encode(bytes);
}

std::optional<std::string> unprotect(const std::string& stored, const Options&) {
    const auto bytes = base64_decode(stored);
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
    // Every DPAPI blob opens with its version (1) and the provider's identifier.
    static const unsigned char head[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15,
                                         0xD1, 0x11, 0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB};
    const auto bytes = base64_decode(stored);
    return bytes && bytes->size() > sizeof head &&
           bytes->compare(0, sizeof head, reinterpret_cast<const char*>(head), sizeof head) == 0;
}

bool secret_service_available() { return false; }
void forget_secret_service_key(const Options&) {}

}  // namespace secrets
