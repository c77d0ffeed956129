#pragma once

// Small POSIX helpers shared by the file manager and the file wrapper.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace dk::files {

// Owns one file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads the rest of an open file, retrying on interruption; throws the read error of the path,
// and the too-large error as soon as more than `maximumSize` bytes have come.
std::vector<std::uint8_t> readAll(int fd, const std::string& path, std::size_t sizeHint,
                                  std::size_t maximumSize = SIZE_MAX);
// The bytes of the regular file at the path, refusing anything else (a link, a folder, a FIFO,
// a socket or a device) without waiting on it, and a file of more than `maximumSize` bytes.
std::vector<std::uint8_t> contentsOfRegularFile(const std::string& path, std::size_t maximumSize = SIZE_MAX);
// Where the symbolic link at the path points, as it is written; none when it cannot be read.
std::optional<std::string> linkDestination(const std::string& path);
// Eight random hexadecimal digits for names of temporary items.
std::string randomSuffix();
// Writes all bytes, retrying on interruption; throws the file error of the path.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::string& path);
// Flushes a directory's entries so a rename inside it survives a crash; failures are ignored
// because some file systems cannot sync directories and the rename itself has succeeded.
void syncDirectory(const std::string& path);
// Flushes everything written to the file system that holds the open item: one sync for a whole
// tree of new files and folders, where syncing each of them would cost one disk flush apiece.
// Throws the write error of the path when the data could not be written.
void syncFileSystem(int fd, const std::string& path);
// Swaps the item at the replacement path into the original's place in one step. Returns true when
// the original existed and now sits at the replacement path; false when there was no original.
bool exchangeIntoPlace(const std::string& original, const std::string& replacement);

} // namespace dk::files
