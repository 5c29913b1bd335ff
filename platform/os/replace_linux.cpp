#include "replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace os {

namespace {

// 0, or the error that stopped the write.
int write_all(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A new file beside target (mkstemp: made exclusively), filled by fill(fd),
// brought to the disk and renamed into target's place.
template <class Fill>
void replace_with(const std::filesystem::path& target, const std::string& shown_path, Fill fill) {
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) throw std::runtime_error("cannot create a file beside " + shown_path + ": " + std::strerror(errno));
    int err = fill(fd);  // taken where a step fails: later calls overwrite errno
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write " + shown_path + ": " + std::strerror(err));
    }
    // The rename itself reaches the disk with the folder.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

void write_replacing(const std::filesystem::path& target, const std::string& bytes, const std::string& shown_path) {
    replace_with(target, shown_path, [&](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
}

void copy_replacing(const std::filesystem::path& from, const std::filesystem::path& target,
                    const std::string& shown_path) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the file to copy to " + shown_path);
    replace_with(target, shown_path, [&](int fd) {
        std::vector<char> block(1 << 20);
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            if (const int err = write_all(fd, block.data(), static_cast<size_t>(in.gcount()))) return err;
        }
        return in.bad() ? EIO : 0;
    });
}

}  // namespace os
