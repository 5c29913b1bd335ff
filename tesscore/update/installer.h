#pragma once

#include <update.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace tesscore {

// One installer download, from the request to the file that is opened; the
// main window owns it while the download screen is up.
struct UpdateDownload {
    std::string version;  // as published, passed to update
    std::string name;     // the installer's file name for that version
    std::string part;     // where it is received: the private folder, ".part" appended
    std::string ready;    // where it is checked and opened from: the private folder
    std::string saved;    // the user's copy once verified: the downloads folder
    std::unique_ptr<update::Download> transfer;
    std::unique_ptr<update::Download> signature;
    std::string signature_text;
    bool signature_failed = false;
    std::ofstream file;  // part, open for writing
    std::int64_t file_size = 0;
    std::int64_t file_size_dl = 0;
    bool kept = false;  // ready was checked and handed to the open action: it stays

    // Nothing received and unchecked stays behind.
    ~UpdateDownload();
};

}  // namespace tesscore
