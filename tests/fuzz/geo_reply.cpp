// The geo-location service's JSON reply.
#include <geo.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tools::geo::read(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
