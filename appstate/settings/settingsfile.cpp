// The settings store: where the file lives, loading it (an unreadable one kept
// aside and the user told), and saving it in one safe replacement.
#include "settingsfile.h"

#include "settingstokens.h"

#include <folders.h>
#include <replace.h>
#include <tr.h>
#include <spdlog/spdlog.h>
#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace settingsfile {

std::string installed_path(const std::string& home) {
    const std::string base = home.empty() ? "~" : home;
    return os::settings_folder(base) + os::separator + "Tessivo Settings.dat";
}

namespace {

// Settings files that existed but could not be read this run and are still
// in place, because they could not be moved aside at start-up (absolute paths).
std::set<std::string> unreadable;

// What the user is to be told about this run's loading.
std::vector<std::string> warnings;

std::string absolute(const std::string& path) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(utf8::to_path(path), ec);
    return ec ? path : a.lexically_normal().string();
}

// Keeps a file that could not be read beside itself before it is written
// over: the tokens it may hold are not lost without a trace.
std::string set_aside(const std::string& path) {
    const std::string aside = path + ".unreadable";
    std::error_code ec;
    std::filesystem::rename(utf8::to_path(path), utf8::to_path(aside), ec);
    if (ec) throw std::runtime_error("cannot keep the unreadable " + path + " aside: " + ec.message());
    spdlog::error("The settings file {} could not be read at start-up; it is kept as {}", absolute(path),
                  absolute(aside));
    return absolute(aside);
}

// Removes what interrupted saves left behind: temporary files of this target
// older than a minute (a younger one may be another save's, in progress).
void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& name) {
    namespace fs = std::filesystem;
    const std::string prefix = "." + name + ".";
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.compare(0, prefix.size(), prefix) != 0) continue;
        // mkstemp's six characters, or the fixed name the Windows save uses.
        const std::string tail = f.substr(prefix.size());
        const auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
        const bool ours = tail == "tmp" || (tail.size() == 6 && std::all_of(tail.begin(), tail.end(), alnum));
        std::error_code age_ec;
        const auto written = fs::last_write_time(it->path(), age_ec);
        if (ours && !age_ec && now - written > std::chrono::minutes(1) && it->is_regular_file(age_ec))
            fs::remove(it->path(), age_ec);
    }
}

// Reads one file's list; false when the file is not there.
bool read_file(const std::string& path, std::vector<appstate::Value>& out) {
    std::error_code ec;
    const auto file = utf8::to_path(path);
    if (!std::filesystem::exists(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > (1u << 20)) throw std::runtime_error("not a settings file: " + path);
    std::string bytes(size, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) throw std::runtime_error("cannot read " + path);
    out = decode(bytes);
    return true;
}

// A settings file that could not be read goes aside at once, so that the user
// can be told where it is; if it cannot, the first save tries again before it
// writes over it.
void keep_unreadable(const std::string& path, bool restored_before) {
    std::string kept;
    try {
        kept = set_aside(path);
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
        unreadable.insert(absolute(path));
    }
    // TRANSLATORS: shown at start-up when the settings file is damaged; %s is its path.
    std::string text = restored_before
                           ? i18n::format(_("Your settings could not be read from %1$s, so the settings of %2$s are used, "
                                            "and Twitter may need to be authorised again. "),
                                          {absolute(path), absolute(installed_path(appstate::home_folder()))})
                           : i18n::format(_("Your settings could not be read from %s, so the default settings are used, "
                                            "and Twitter may need to be authorised again. "),
                                          {absolute(path)});
    text += kept.empty() ? std::string(_("The file stays where it is until the settings are saved."))
                         : i18n::format(_("The old file was kept as %s."), {kept});
    warnings.push_back(text);
}

}  // namespace

void load() {
    tokens::forget();
    unreadable.clear();
    warnings.clear();
    bool restored = false, locked = false;
    try {
        for (const std::string& path : {installed_path(appstate::home_folder()), std::string(portable_path)}) {
            std::vector<appstate::Value> list;
            try {
                if (!read_file(path, list)) continue;
            } catch (...) {
                keep_unreadable(path, restored);
                break;
            }
            // A short list sets what it has and ends the loading there.
            if (list.empty()) break;
            g.portable = list[0];
            locked = tokens::restore(list) || locked;
            restored = true;
            if (list.size() < 3) break;
        }
        if (auto text = tokens::check_key(locked)) warnings.push_back(*text);
    } catch (...) {
        // Start-up goes on with what was restored so far.
    }
}

std::vector<std::string> take_warnings() {
    std::vector<std::string> out;
    out.swap(warnings);
    return out;
}

void write_replacing(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path target = utf8::to_path(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    remove_stale_temporaries(dir, target.filename().string());
    os::write_replacing(target, bytes, path);
}

void save() {
    const std::string path = g.portable == 1 ? std::string(portable_path) : installed_path(appstate::home_folder());
    const std::string bytes = encode({g.portable, tokens::stored_form(g.userkey, 0), tokens::stored_form(g.usertoken, 1)});
    if (unreadable.count(absolute(path))) {
        set_aside(path);
        unreadable.erase(absolute(path));
    }
    write_replacing(path, bytes);
}

}  // namespace settingsfile
