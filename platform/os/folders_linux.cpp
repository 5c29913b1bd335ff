#include "folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace os {

std::string home_folder() {
    // An empty HOME counts as unset, and the password database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string settings_folder(const std::string& home) { return home + "/.config"; }

std::string config_folder(const std::string& home) { return home + "/.config/tessivo"; }

std::string cache_folder(const std::string& home) { return home.empty() ? std::string() : home + "/.cache/tessivo"; }

std::string token_key_file(const std::string& home) {
    return home.empty() ? std::string() : home + "/.local/share/tessivo/settings.key";
}

std::string downloads_folder(const std::string& home) {
    // The desktop's own choice, as xdg-user-dirs records it.
    std::ifstream dirs(home + "/.config/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const auto b = line.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) continue;
        line.erase(line.find_last_not_of(" \t\r\n") + 1);
        line.erase(0, b);
        const std::string key = "XDG_DOWNLOAD_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // With home /home/u, "$HOME/Files/" becomes /home/u/Files/ here and /home/u/Files after
        // the trim below.
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        // A relative or empty value is passed over and the search goes on.
        if (!v.empty() && v.front() == '/') {
            while (v.size() > 1 && v.back() == '/') v.pop_back();
            return v;
        }
    }
    return home + "/Downloads";
}

void keep_to_owner(const std::string& folder) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

}  // namespace os
