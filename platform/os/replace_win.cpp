#include "replace.h"

#include <windows.h>

#include <stdexcept>

namespace os {

void write_replacing(const std::filesystem::path& target, const std::string& bytes, const std::string& shown_path) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::wstring tmp = (dir / (L"." + target.filename().wstring() + L".tmp")).wstring();
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + shown_path);
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(h);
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

}  // namespace os
