// An address-echo service's reply: only an address of the expected family is a result.
#include <ipreport.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const long status : {200L, 500L})
        for (const bool ipv6_too : {false, true})
            if (const auto address = tools::ip::echoed_address(status, body, ipv6_too))
                if (address->empty() || address->size() > body.size()) __builtin_trap();
    return 0;
}
