// The speed-test network's configuration XML.
#include <speedtest.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Input that the parser turns down with its own Error is a normal outcome; any other exception
    // escapes and counts as a crash.
    try {
        (void)speedtest::parse_config(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const speedtest::Error&) {
    }
    return 0;
}
