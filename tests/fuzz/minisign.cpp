// A signature file and a public key as the maker's site (or whoever answers in
// its place) may send them, and the check of a signature against a file.
#include <update.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// A small file to verify against, made once per process.
const std::string& signed_file() {
    static const std::string path = [] {
        char name[] = "/tmp/tessivo-fuzz-minisign-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::close(fd);
        std::ofstream(name, std::ios::binary) << "Tessivo v1.3 setup";
        std::atexit([] { std::remove(signed_file().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto key = update::parse_public_key(text);
    if (const auto signature = update::parse_signature(text)) {
        update::PublicKey any = key ? *key : update::PublicKey{};
        any.key_id = signature->key_id;  // reach the signature checks, not only the key-id test
        (void)update::verify_file(signed_file(), *signature, any);
        (void)update::names_file(signature->trusted_comment, "Tessivo v1.3 setup.deb");
    }
    return 0;
}
