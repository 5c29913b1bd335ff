#include "replace.h"

#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace os {

namespace {

bool write_all(HANDLE h, const char* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// A new file beside target, made exclusively (CREATE_NEW follows no link
// planted under its name), filled by fill(handle), brought to the disk and
// moved into target's place.
template <class Fill>
void replace_with(const std::filesystem::path& target, const std::string& shown_path, Fill fill) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::wstring tmp = (dir / (L"." + target.filename().wstring() + L"." +
                                     std::to_wstring(GetCurrentProcessId()) + L".tmp"))
                                 .wstring();
    DeleteFileW(tmp.c_str());  // what an earlier run of this process id left
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + shown_path);
    bool ok = fill(h) && FlushFileBuffers(h);
    CloseHandle(h);
    // A virus scanner or an indexer opens a new file for a moment and the move
    // is refused while it does: tried again for up to about two seconds.
    for (int attempt = 0; ok; ++attempt) {
        if (MoveFileExW(tmp.c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD err = GetLastError();
        // A folder in the file's place is refused the same way, and for good.
        const DWORD attributes = GetFileAttributesW(target.wstring().c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        const bool held =
            !folder && (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION);
        if (!held || attempt == 40) break;
        Sleep(50);
    }
    DeleteFileW(tmp.c_str());
    throw std::runtime_error("cannot write " + shown_path);
}

}  // namespace

void write_replacing(const std::filesystem::path& target, const std::string& bytes, const std::string& shown_path) {
    replace_with(target, shown_path, [&](HANDLE h) { return write_all(h, bytes.data(), bytes.size()); });
}

void copy_replacing(const std::filesystem::path& from, const std::filesystem::path& target,
                    const std::string& shown_path) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the file to copy to " + shown_path);
    replace_with(target, shown_path, [&](HANDLE h) {
        std::vector<char> block(1 << 20);
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            if (!write_all(h, block.data(), static_cast<size_t>(in.gcount()))) return false;
        }
        return !in.bad();
    });
}

}  // namespace os
