// The settings file's decoder: any bytes are a list or a FormatError.
#include <settingsfile.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    try {
        const auto values = settingsfile::decode(stream);
        // What was read writes back when it holds only integers and texts.
        (void)settingsfile::encode(values);
    } catch (const settingsfile::FormatError&) {
    }
    return 0;
}
