// One date value as a WHOIS or RDAP server writes it.
#include <record.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)whois::parse_date(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
