/*
 * Writes whole buffers to a POSIX file descriptor and turns errno values into DKError.
 */
#include "FacetryModel/FileHandle.h"

#include <DKFoundation/DKError.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace facetry {

FileHandle::FileHandle(int fileDescriptor, bool closeOnRelease)
    : fileDescriptor_(fileDescriptor), closeOnRelease_(closeOnRelease) {}

FileHandle::~FileHandle() {
    // The standard streams are wrapped with false, so releasing their handles leaves the process's
    // descriptors open.
    if (closeOnRelease_) ::close(fileDescriptor_);
}

std::shared_ptr<FileHandle> FileHandle::standardOutput() {
    static const auto handle = std::make_shared<FileHandle>(STDOUT_FILENO, false);
    return handle;
}

std::shared_ptr<FileHandle> FileHandle::standardError() {
    static const auto handle = std::make_shared<FileHandle>(STDERR_FILENO, false);
    return handle;
}

void FileHandle::write(std::string_view bytes) const {
    // One call may take fewer bytes than offered: if 4 of 10 are written, the loop goes on with
    // the remaining 6. Empty input makes no system call.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fileDescriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            throw systemError(errno, "Could not write the output");
        }
        bytes.remove_prefix(std::size_t(written));
    }
}

DKError systemError(int errnoValue, std::string_view whatFailed) {
    return DKError(DKPOSIXErrorDomain, errnoValue,
                   {{DKLocalizedDescriptionKey, std::string(whatFailed) + ": " + std::strerror(errnoValue)}});
}

} // namespace facetry
