// A file replaced whole or not at all.
#pragma once

#include <filesystem>
#include <string>

namespace os {

// Writes bytes to a new file beside target, brings it to the disk and puts it in
// target's place in one step: a reader sees the old file or the new one, never
// a part. The new file is named "." + target's name + ".tmp" (Windows) or
// + "." and six characters (mkstemp). Throws std::runtime_error naming shown_path.
void write_replacing(const std::filesystem::path& target, const std::string& bytes, const std::string& shown_path);

// The same with the bytes of the file `from`, read a block at a time. The new
// file is made exclusively, so a link planted in the folder is never followed.
void copy_replacing(const std::filesystem::path& from, const std::filesystem::path& target,
                    const std::string& shown_path);

}  // namespace os
