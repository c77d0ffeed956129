#include "DKFoundation/DKFileWrapper.h"

#include "DKFoundation/DKError.h"
#include "DKFoundation/DKFileManager.h"
#include "files/FileSupport.h"
#include "files/PathString.h"
#include "files/TemporarySiblings.h"
#include "files/WriteDestination.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readLink(const std::string& path) {
    auto target = dk::files::linkDestination(path);
    if (!target) throw DKError::fromErrno(errno, path);
    return std::move(*target);
}

// Whether the item at the path, and everything inside a folder there, may be replaced: each
// folder and file must grant its owner write access (the mark of an item its owner has locked,
// which holds even for the superuser) and be writable by us. Links inside a folder go with it.
bool isReplaceable(const std::string& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return true;
    const int access = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
    if (!(info.st_mode & S_IWUSR) || ::access(path.c_str(), access) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return true;
    std::vector<std::string> entries;
    try {
        entries = DKFileManager::contentsOfDirectory(path);
    } catch (const DKError&) {
        return false; // a folder we cannot list cannot be cleared away either
    }
    for (const auto& entry : entries) {
        const std::string child = dk::pathstring::appendingComponent(path, entry);
        struct stat childInfo;
        if (::lstat(child.c_str(), &childInfo) == 0 && !isReplaceable(child, childInfo)) return false;
    }
    return true;
}

// The errno value of a file error about this path or an item inside it.
std::optional<int> posixCode(const DKError& error, const std::string& path) {
    const auto& info = error.userInfo();
    auto pathEntry = info.find(DKFilePathErrorKey);
    auto underlying = info.find(DKUnderlyingErrorKey);
    if (pathEntry == info.end() || underlying == info.end()) return std::nullopt;
    auto* errorPath = std::any_cast<std::string>(&pathEntry->second);
    auto* posix = std::any_cast<std::shared_ptr<DKError>>(&underlying->second);
    const bool aboutPath = errorPath && (*errorPath == path || errorPath->starts_with(path + "/"));
    if (!aboutPath || !posix || !*posix || (*posix)->domain() != DKPOSIXErrorDomain) return std::nullopt;
    return int((*posix)->code());
}

// A failure about an item inside a tree, told by the item's place in the tree: "“Assets/a.png”:
// Operation not permitted".
std::string failureInside(const DKError& error, const std::string& tree) {
    const auto& info = error.userInfo();
    const std::string reason = error.systemDescription();
    const auto path = info.find(DKFilePathErrorKey);
    const auto* errorPath = path == info.end() ? nullptr : std::any_cast<std::string>(&path->second);
    if (!errorPath || !errorPath->starts_with(tree + "/")) return reason;
    return dk::quotedName(errorPath->substr(tree.size() + 1)) + ": " + reason;
}

// Removes what a failed write left; a failure to do so must not hide the write's own error, and
// the next write of the target clears what stays.
void discardTemporary(const std::string& temporary) {
    if (temporary.empty()) return;
    try {
        DKFileManager::removeItemIfPresent(temporary);
    } catch (const DKError&) {
    }
}

} // namespace

DKFileWrapperPtr DKFileWrapper::readItem(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) throw DKError::fromErrno(errno, path);
    std::string name = dk::pathstring::lastComponent(path);
    if (S_ISLNK(info.st_mode)) return DKFileWrapper::symbolicLink(readLink(path), name);
    const Kind kind = S_ISDIR(info.st_mode)   ? Kind::directory
                      : S_ISREG(info.st_mode) ? Kind::regularFile
                                              : Kind::special;
    std::shared_ptr<DKFileWrapper> wrapper(new DKFileWrapper(kind));
    wrapper->preferredFilename_ = std::move(name);
    if (kind == Kind::special) return wrapper;
    wrapper->diskPath_ = path;
    if (kind == Kind::regularFile) wrapper->listedSize_ = std::uint64_t(info.st_size);
    return wrapper;
}

void DKFileWrapper::loadFromDisk() const {
    std::call_once(loaded_, [this] {
        if (!diskPath_) return;
        try {
            if (kind_ == Kind::regularFile) {
                contents_ = dk::files::contentsOfRegularFile(*diskPath_);
                return;
            }
            Children children;
            for (const auto& entry : DKFileManager::contentsOfDirectory(*diskPath_)) {
                // An entry that vanished since the listing is left out.
                try {
                    children.emplace(entry, readItem(dk::pathstring::appendingComponent(*diskPath_, entry)));
                } catch (const DKError&) {
                }
            }
            children_ = std::move(children);
        } catch (const DKError& error) {
            loadError_ = std::make_shared<const DKError>(error);
        }
    });
}

const std::optional<std::vector<std::uint8_t>>& DKFileWrapper::regularFileContents() const {
    loadFromDisk();
    return contents_;
}

std::optional<std::uint64_t> DKFileWrapper::regularFileSize() const {
    if (kind_ != Kind::regularFile) return std::nullopt;
    if (listedSize_) return listedSize_;
    return contents_ ? std::optional<std::uint64_t>(contents_->size()) : std::nullopt;
}

const std::optional<DKFileWrapper::Children>& DKFileWrapper::fileWrappers() const {
    loadFromDisk();
    return children_;
}

std::shared_ptr<const DKError> DKFileWrapper::loadError() const {
    loadFromDisk();
    return loadError_;
}

DKFileWrapperPtr DKFileWrapper::read(const std::string& path) { return readItem(path); }
DKFileWrapperPtr DKFileWrapper::read(const DKURL& url) { return readItem(url.path()); }

DKFileWrapperPtr DKFileWrapper::regularFile(std::vector<std::uint8_t> contents,
                                            std::optional<std::string> preferredFilename) {
    std::shared_ptr<DKFileWrapper> wrapper(new DKFileWrapper(Kind::regularFile));
    wrapper->contents_ = std::move(contents);
    wrapper->preferredFilename_ = std::move(preferredFilename);
    return wrapper;
}

DKFileWrapperPtr DKFileWrapper::directory(Children children, std::optional<std::string> preferredFilename) {
    for (const auto& [name, child] : children) {
        if (!dk::pathstring::isPlainEntryName(name))
            throw DKError::make("The name “" + name + "” cannot be used for an item in a folder.");
        DK_ASSERT(child != nullptr, "A folder's child must not be null");
    }
    std::shared_ptr<DKFileWrapper> wrapper(new DKFileWrapper(Kind::directory));
    wrapper->children_ = std::move(children);
    wrapper->preferredFilename_ = std::move(preferredFilename);
    return wrapper;
}

DKFileWrapperPtr DKFileWrapper::symbolicLink(std::string destination, std::optional<std::string> preferredFilename) {
    std::shared_ptr<DKFileWrapper> wrapper(new DKFileWrapper(Kind::symbolicLink));
    wrapper->linkDestination_ = std::move(destination);
    wrapper->preferredFilename_ = std::move(preferredFilename);
    return wrapper;
}

bool DKFileWrapper::writeItem(const std::string& path, bool nameMayBeTaken) const {
    auto failed = [&](int error) {
        if (error == EEXIST && nameMayBeTaken) return false;
        throw DKError::fromErrno(error, path, true);
    };
    switch (kind_) {
    case Kind::regularFile: {
        const auto& contents = requiredContents();
        dk::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) return failed(errno);
        dk::files::writeAll(fd.get(), contents, path);
        if (::close(fd.release()) != 0) throw DKError::fromErrno(errno, path, true);
        return true;
    }
    case Kind::directory:
        if (::mkdir(path.c_str(), 0777) != 0) return failed(errno);
        writeChildren(path);
        return true;
    case Kind::symbolicLink:
        if (::symlink(linkDestination_->c_str(), path.c_str()) != 0) return failed(errno);
        return true;
    case Kind::special: throw notWritableError(path);
    }
    DK_UNREACHABLE();
}

const std::vector<std::uint8_t>& DKFileWrapper::requiredContents() const {
    const auto& contents = regularFileContents();
    if (!contents) throw *loadError_;
    return *contents;
}

void DKFileWrapper::writeChildren(const std::string& folder) const {
    const auto& children = fileWrappers();
    if (!children) throw *loadError_;
    for (const auto& [name, child] : *children) child->writeItem(folder + "/" + name, false);
}

DKError DKFileWrapper::notWritableError(const std::string& path) const {
    return DKError::fileError(DKFileWriteUnknownError, path,
                              dk::quotedName(preferredFilename_.value_or(dk::pathstring::lastComponent(path))) +
                                  " is neither a file, a folder nor a link, so it cannot be written.");
}

void DKFileWrapper::writeThrough(const std::string& path) const {
    if (kind_ != Kind::regularFile) {
        throw DKError::fileError(DKFileWriteUnknownError, path,
                                 dk::quotedName(path) + " is a device or a pipe: only a file can be written to it.");
    }
    const auto& contents = requiredContents();
    // No O_CREAT: the item is there, and writing must not make a file in its place if it goes.
    dk::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd) throw DKError::fromErrno(errno, path, true);
    dk::files::writeAll(fd.get(), contents, path);
    if (::close(fd.release()) != 0) throw DKError::fromErrno(errno, path, true);
}

void DKFileWrapper::write(const std::string& path) const {
    const auto destination = dk::files::writeDestination(dk::pathstring::standardized(path));
    if (destination.writesThrough) {
        writeThrough(destination.path);
        return;
    }
    const std::string& target = destination.path;
    if (kind_ == Kind::special) throw notWritableError(target);
    // A locked item is refused before anything is written: swapping the new tree in would
    // override the lock, and the old tree could not be cleared away afterwards.
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0 && !isReplaceable(target, existing)) {
        throw DKError::fromErrno(EACCES, target, true);
    }
    // Whole copies of a document left by writes that were killed half-way go first.
    dk::files::removeAbandonedTemporarySiblings(target);

    // The new tree is built under a hidden sibling name, then swapped in with one rename, so the
    // target never holds a half-written tree and the old one survives any failure before the swap.
    std::optional<dk::files::TemporarySibling> claim;
    std::string temporary;
    try {
        if (kind_ == Kind::symbolicLink) {
            // A link is made at once and cannot be locked; it holds no data worth reclaiming.
            do {
                temporary = dk::files::temporarySiblingPath(target);
            } while (!writeItem(temporary, true));
        } else {
            using TemporaryKind = dk::files::TemporarySibling::Kind;
            if (kind_ == Kind::regularFile) requiredContents();
            claim = dk::files::TemporarySibling::create(target, isDirectory() ? TemporaryKind::directory
                                                                              : TemporaryKind::regularFile);
            temporary = claim->path();
            if (isDirectory()) {
                writeChildren(temporary);
                // One flush for the whole tree, before it takes the target's place.
                dk::files::syncFileSystem(claim->descriptor(), temporary);
            } else {
                dk::files::writeAll(claim->descriptor(), requiredContents(), temporary);
                if (::fsync(claim->descriptor()) != 0) throw DKError::fromErrno(errno, temporary, true);
            }
        }
    } catch (const DKError& error) {
        discardTemporary(temporary);
        // The temporary name means nothing to the user: a failure inside it is the target's.
        if (temporary.empty()) throw;
        if (auto errnoValue = posixCode(error, temporary)) throw DKError::fromErrno(*errnoValue, target, true);
        throw;
    } catch (...) {
        discardTemporary(temporary);
        throw;
    }
    bool replacedExisting;
    try {
        replacedExisting = dk::files::exchangeIntoPlace(target, temporary);
    } catch (...) {
        discardTemporary(temporary);
        throw;
    }
    dk::files::syncDirectory(dk::pathstring::deletingLastComponent(target));
    if (claim) claim->release();
    if (replacedExisting) {
        // The new tree is in place; failing to clear the old one loses only disk space, and a
        // later write of the target clears what is left.
        try {
            DKFileManager::removeItemIfPresent(temporary);
        } catch (const DKError& error) {
            // Told by the target's name: the hidden name it was moved to means nothing to the user.
            DK_REPORT("What " + dk::quotedName(target) +
                      " held before was replaced but not all removed: " + failureInside(error, temporary));
        }
    }
}

void DKFileWrapper::write(const DKURL& url) const { write(url.path()); }
