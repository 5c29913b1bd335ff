// IANA's bootstrap files: the service for a domain and for addresses of both families.
#include <rdap.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* domain : {"example.com", "www.norway.no", "com"}) (void)whois::rdap::base_for_domain(text, domain);
    for (const char* address : {"1.1.1.1", "130.59.31.80", "2001:4860:4860::8888", "::"})
        (void)whois::rdap::base_for_ip(text, address);
    return 0;
}
