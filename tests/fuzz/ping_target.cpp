// What the user types as a ping target, and the host's ASCII form for the resolver.
#include <lookup.h>
#include <pingreport.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string typed = tools::ping::trim_spaces(std::string(reinterpret_cast<const char*>(data), size));
    if (const auto target = tools::ping::parse_target(typed)) {
        try {
            (void)whois::normalise(target->host);
        } catch (const whois::Error&) {
        }
        (void)tools::ping::summary(target->host, target->port, {1.0, 2.5});
    }
    return 0;
}
