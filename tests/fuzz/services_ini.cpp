// services.ini: whatever the file holds, the reader answers true or false.
#include <appstate.h>

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path: one scratch file per process, removed at exit.
    static const std::string path = [] {
        spdlog::set_level(spdlog::level::off);
        std::atexit([] { std::remove(path.c_str()); });
        return "/tmp/tessivo-fuzz-services-" + std::to_string(::getpid()) + ".ini";
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    auto services = appstate::default_services();
    std::string key, token;
    (void)appstate::read_services(path, services, key, token);
    return 0;
}
