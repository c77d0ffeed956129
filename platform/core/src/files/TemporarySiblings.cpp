#include "files/TemporarySiblings.h"

#include "DKFoundation/DKError.h"
#include "DKFoundation/DKFileManager.h"
#include "files/PathString.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dk::files {

namespace {

constexpr std::string_view temporaryTag = ".tmp-";
constexpr std::size_t suffixLength = 8;
// A short prefix of the target's name keeps the temporary's name within the file system's limit.
constexpr std::size_t namePrefixLength = 100;

std::string temporaryNamePrefix(const std::string& target) {
    return "." + pathstring::lastComponent(target).substr(0, namePrefixLength) + std::string(temporaryTag);
}

bool isLowercaseHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether the entry name is one a temporary of a target with that prefix was given.
bool hasTemporaryPrefix(std::string_view entryName, std::string_view prefix) {
    if (entryName.size() != prefix.size() + suffixLength || !entryName.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < entryName.size(); ++i) {
        if (!isLowercaseHexDigit(entryName[i])) return false;
    }
    return true;
}

// Whether the open descriptor is still the item the path names.
bool isItemAtPath(int fd, const std::string& path) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

DKError creationError(int error, const std::string& target) {
    if (error == ENOENT || error == ENOTDIR) {
        if (auto missing = missingFolderError(target)) return *missing;
    }
    return DKError::fromErrno(error, target, true);
}

} // namespace

std::string temporarySiblingPath(const std::string& path) {
    return pathstring::appendingComponent(pathstring::deletingLastComponent(path),
                                          temporaryNamePrefix(path) + randomSuffix());
}

TemporarySibling TemporarySibling::create(const std::string& target, Kind kind) {
    // Names are random, so a few tries only meet a taken name or a racing clean-up by chance.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string path = temporarySiblingPath(target);
        UniqueFd fd;
        if (kind == Kind::regularFile) {
            fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!fd) {
                if (errno == EEXIST) continue;
                throw creationError(errno, target);
            }
        } else {
            if (::mkdir(path.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                throw creationError(errno, target);
            }
            fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd) {
                ::rmdir(path.c_str());
                continue;
            }
        }
        // Between creating and locking, another writer of the same target may have taken the new
        // item for abandoned: then the lock is theirs, or the name no longer leads to the item,
        // and they remove it; a new name is tried.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !isItemAtPath(fd.get(), path)) continue;
        return TemporarySibling(std::move(path), std::move(fd));
    }
    throw DKError::fromErrno(EEXIST, target, true);
}

void removeAbandonedTemporarySiblings(const std::string& target) {
    const std::string folder = pathstring::deletingLastComponent(target);
    std::vector<std::string> entries;
    try {
        entries = DKFileManager::contentsOfDirectory(folder.empty() ? "." : folder);
    } catch (const DKError&) {
        return; // the write itself reports a folder it cannot use
    }
    // Every write into a folder looks through it: the prefix is made once, not per entry.
    const std::string prefix = temporaryNamePrefix(target);
    for (const auto& entry : entries) {
        if (!hasTemporaryPrefix(entry, prefix)) continue;
        const std::string path = pathstring::appendingComponent(folder, entry);
        // A live writer holds its lock until its swap is done; holding the lock here keeps a new
        // writer from taking the name while it is removed.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        try {
            DKFileManager::removeItemIfPresent(path);
        } catch (const DKError&) {
            // Left for a later write; this one does not depend on it.
        }
    }
}

std::optional<DKError> missingFolderError(const std::string& target) {
    const std::string parent = pathstring::deletingLastComponent(target);
    std::string folder = parent.empty() ? "." : parent;
    for (;;) {
        struct stat info;
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return DKError::fileError(DKFileNoSuchFileError, folder, quotedName(folder) + " is not a folder.");
            }
            if (folder == parent || parent.empty()) return std::nullopt;
            return DKError::fileError(DKFileNoSuchFileError, parent,
                                      "The folder " + quotedName(parent) + " doesn’t exist.");
        }
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/" || folder == ".") return std::nullopt;
        const std::string above = pathstring::deletingLastComponent(folder);
        folder = above.empty() ? "." : above;
    }
}

} // namespace dk::files
