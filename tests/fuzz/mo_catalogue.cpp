// A translation catalogue: the program reads whatever .mo file lies where it looks.
#include <i18n.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto catalogue = i18n::read_mo(bytes)) {
        // Whatever is found is a whole C string, and the header is no message.
        if (catalogue->find("")) __builtin_trap();
        for (const char* id : {"Error.", "%d server", "menu\4Open"})
            if (const char* text = catalogue->find(id)) (void)std::strlen(text);
    }
    return 0;
}
