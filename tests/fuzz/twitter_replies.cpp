// The X API's OAuth token replies (form-encoded) and its error bodies (JSON).
#include <oauth1.h>
#include <twitter.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : oauth1::parse_form(body)) (void)oauth1::encode(key + value);
    http::Response reply;
    reply.status = 401;
    reply.body = body;
    (void)twitter::explain(reply);
    return 0;
}
