/*
 * Decides which path a write should really act on, and whether it is opened in place or replaced.
 * It looks at the item twice: stat shows what the path leads to, lstat whether the path is itself
 * a link.
 */
#include "files/WriteDestination.h"

#include "DKFoundation/DKError.h"
#include "files/FileSupport.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace dk::files {

WriteDestination writeDestination(const std::string& path) {
    if (path.empty() || path == "/") throw DKError::fromErrno(EINVAL, path, true);
    struct stat followed;
    const bool reachable = ::stat(path.c_str(), &followed) == 0;
    // Saved now because the lstat below may overwrite errno.
    const int reachError = errno;
    if (reachable) {
        if (S_ISCHR(followed.st_mode) || S_ISFIFO(followed.st_mode)) return {path, true};
        if (!S_ISREG(followed.st_mode) && !S_ISDIR(followed.st_mode)) {
            throw DKError::fileError(DKFileWriteUnknownError, path,
                                     quotedName(path) + " is neither a file nor a folder, so it cannot be replaced.");
        }
    }
    struct stat own;
    // A path with nothing at it also ends here, so new files keep the path they were given.
    if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return {path, false};
    if (!reachable) {
        if (reachError == ELOOP) throw DKError::fromErrno(ELOOP, path, true);
        throw DKError::fileError(DKFileNoSuchFileError, path,
                                 quotedName(path) + " is a link to " + quotedName(linkDestination(path).value_or("")) +
                                     ", which doesn’t exist.");
    }
    // Follows the whole chain of links, so the final target is what gets replaced.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) throw DKError::fromErrno(errno, path, true);
    std::string result(resolved);
    std::free(resolved);
    return {result, false};
}

} // namespace dk::files
