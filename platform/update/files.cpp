/*
 * Handles an installer's files on disk, from the folders it needs to the finished copies. Setting
 * up folders and moving files throw on failure, while the signature check turns failure into
 * false. keep verifies nothing itself, so installer_verified has to pass on `part` first.
 */
#include "files.h"

#include "update.h"

#include <folders.h>
#include <replace.h>
#include <utf8.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace update {

void make_folders(const std::string& downloads, const std::string& private_folder) {
    fs::create_directories(utf8::to_path(downloads));
    const auto p = utf8::to_path(private_folder);
    // Accepts a link to an existing folder without error, and is_directory follows links as well,
    // hence the separate is_symlink test below.
    fs::create_directories(p);
    // A link could lead the download into a folder others can write.
    if (fs::is_symlink(p) || !fs::is_directory(p)) throw Error(private_folder + " is no folder");
    os::keep_to_owner(private_folder);
}

void remove_file(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) fs::remove(utf8::to_path(path), ec);
}

void keep(const std::string& part, const std::string& ready, const std::string& saved) {
    // Not undone if the copy below throws: the file then stays at `ready` and `part` is gone.
    fs::rename(utf8::to_path(part), utf8::to_path(ready));
    os::copy_replacing(utf8::to_path(ready), utf8::to_path(saved), saved);
}

bool installer_verified(const std::string& path, std::string_view signature_text, std::string_view public_key_text,
                        std::string_view name) {
    try {
        return verify_installer(path, signature_text, public_key_text, name);
    } catch (const std::exception&) {
        // A read error counts as a refusal, so the caller cannot tell it from a bad signature.
        return false;
    }
}

}  // namespace update
