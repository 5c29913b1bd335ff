// The maker's version file: the update check reads whatever the site sends.
#include <update.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto published = update::parse_version_file(body)) {
        // An accepted version goes into an address and a file name.
        if (!update::is_version(published->version)) __builtin_trap();
        (void)update::installer_url("https://127.0.0.1", published->version);
        (void)update::installer_path("/tmp", published->version);
        // Ordered both ways round, or not at all.
        const auto a = update::compare_versions(published->version, "1.2");
        const auto b = update::compare_versions("1.2", published->version);
        if (a.has_value() != b.has_value() || (a && *a != -*b)) __builtin_trap();
    }
    return 0;
}
