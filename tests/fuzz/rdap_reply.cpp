// An RDAP domain or network reply: the record and the registrar's link, or Failure.
#include <rdap.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)whois::rdap::map_reply(text);
    } catch (const whois::rdap::Failure&) {
    }
    try {
        (void)whois::rdap::related(text);
    } catch (const whois::rdap::Failure&) {
    }
    return 0;
}
