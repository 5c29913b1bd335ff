// The speed-test server lists, JSON and XML (each input goes to both readers),
// and the choice of the nearest servers from what they read.
#include <speedtest.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    speedtest::Config config;
    config.lat = 47.37;
    config.lon = 8.54;
    config.ignore_ids = {"1"};
    for (auto* parse : {&speedtest::parse_json_servers, &speedtest::parse_xml_servers}) {
        try {
            for (const auto& s : speedtest::nearest(parse(text), config)) (void)s.base();
        } catch (const speedtest::Error&) {
        }
    }
    return 0;
}
