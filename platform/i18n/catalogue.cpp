#include "i18n.h"

#include <executable.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace i18n {

namespace {

struct State {
    Catalogue catalogue;
    std::string language;
};

std::atomic<const State*> current{nullptr};
// Every state ever used stays, so that what tr() gave from it stays valid.
std::mutex states_mutex;
std::vector<std::unique_ptr<const State>> states;

// A catalogue is a few hundred kilobytes at most; a larger file is no catalogue of ours.
constexpr std::streamoff largest = 16 << 20;

std::optional<Catalogue> load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > largest) return std::nullopt;
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) return std::nullopt;
    return read_mo(bytes);
}

}  // namespace

std::vector<std::filesystem::path> catalogue_folders(const std::filesystem::path& exe) {
    const std::filesystem::path folder = exe.parent_path();
    std::vector<std::filesystem::path> out;
#ifdef _WIN32
    out.push_back(folder / "locale");
#else
    out.push_back(folder.parent_path() / "share" / "locale");
#endif
    std::error_code error;
    if (std::filesystem::is_regular_file(folder.parent_path() / "CMakeCache.txt", error))
        out.push_back(folder.parent_path() / "locale");
    return out;
}

std::vector<std::filesystem::path> catalogue_folders() {
    const std::filesystem::path exe = os::executable_path();
    return exe.empty() ? std::vector<std::filesystem::path>() : catalogue_folders(exe);
}

void init(const std::vector<std::filesystem::path>& folders, const std::vector<std::string>& languages) {
    auto state = std::make_unique<State>(State{Catalogue(Catalogue::Entries{}), ""});
    for (const std::string& language : languages) {
        for (const auto& folder : folders) {
            if (auto catalogue = load(folder / language / "LC_MESSAGES" / "tessivo.mo")) {
                state = std::make_unique<State>(State{std::move(*catalogue), language});
                break;
            }
        }
        if (!state->language.empty()) break;
    }
    std::lock_guard lock(states_mutex);
    current.store(state.get(), std::memory_order_release);
    states.push_back(std::move(state));
}

void init(const std::vector<std::filesystem::path>& folders) { init(folders, user_languages()); }

const char* tr(const char* msgid) {
    const State* state = current.load(std::memory_order_acquire);
    if (!state || !msgid) return msgid;
    const char* text = state->catalogue.find(msgid);
    return text ? text : msgid;
}

std::string language() {
    const State* state = current.load(std::memory_order_acquire);
    return state ? state->language : std::string();
}

}  // namespace i18n
