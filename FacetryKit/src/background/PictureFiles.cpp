/*
 * Loads a whole file into memory under a byte limit, and picks the folder for user data from the
 * environment. Type and size are asked of the descriptor already opened, not of the path, so the
 * checks describe the same file that is then read.
 */
#include "PictureFiles.h"

#include <DKFoundation/DKError.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace facetry {

namespace {

// Closes the descriptor on each way out of the read, thrown errors included. It is built only once
// the open has succeeded, so it never holds -1.
struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

DKError unreadable(const std::string& path, const std::string& why) {
    return DKError::fileError(DKFileReadUnknownError, path, "The file “" + path + "” " + why);
}

} // namespace

std::vector<std::uint8_t> readPictureFile(const std::string& path, std::uint64_t maximumSize) {
    // Not blocking: a pipe under a picture's name would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw DKError::fromErrno(errno, path);
    const Closer closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw DKError::fromErrno(errno, path);
    if (!S_ISREG(info.st_mode)) throw unreadable(path, "is not a file.");
    if (info.st_size == 0) throw unreadable(path, "is empty.");
    if (std::uint64_t(info.st_size) > maximumSize) throw unreadable(path, "is too large to be a picture.");
    std::vector<std::uint8_t> bytes;
    // The size is only a reservation; the loop keeps what the reads deliver, fewer or more bytes.
    bytes.reserve(std::size_t(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw DKError::fromErrno(errno, path);
        if (count == 0) break;
        // Checked while reading, so a file that grows meanwhile is bounded too.
        if (bytes.size() + std::size_t(count) > maximumSize) throw unreadable(path, "is too large to be a picture.");
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    // The file may have been truncated after its size was checked.
    if (bytes.empty()) throw unreadable(path, "is empty.");
    return bytes;
}

std::string userDataFolder() {
    // A relative or empty value counts as unset.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return data;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/share";
    throw DKError::make("The folder for application data cannot be found.",
                        "Neither XDG_DATA_HOME nor HOME names an absolute folder.");
}

} // namespace facetry
