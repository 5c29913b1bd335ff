// A port-43 reply: fields, referral and the dates in it.
#include <client.h>
#include <parse.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    try {
        (void)whois::parse_reply(reply);
    } catch (const whois::Refused&) {
    }
    (void)whois::referral(reply);
    (void)whois::parse_server(reply);
    return 0;
}
