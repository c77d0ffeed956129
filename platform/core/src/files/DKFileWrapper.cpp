#include "DKFoundation/DKFileWrapper.h"

#include "DKFoundation/DKError.h"
#include "DKFoundation/DKFileManager.h"
#include "files/FileSupport.h"
#include "files/PathString.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readLink(const std::string& path, const struct stat& info) {
    std::string target(size_t(info.st_size > 0 ? info.st_size : 256) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) throw DKError::fromErrno(errno, path);
    target.resize(size_t(n));
    return target;
}

// Whether the item at the path, and everything inside a folder there, may be replaced: each
// folder and file must grant its owner write access (the mark of an item its owner has locked,
// which holds even for the superuser) and be writable by us. Links are replaced by their folder.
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

} // namespace

DKFileWrapperPtr DKFileWrapper::readItem(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) throw DKError::fromErrno(errno, path);
    std::string name = dk::pathstring::lastComponent(path);
    if (S_ISLNK(info.st_mode)) return DKFileWrapper::symbolicLink(readLink(path, info), name);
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
        const auto& contents = regularFileContents();
        if (!contents) throw *loadError_;
        dk::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) return failed(errno);
        dk::files::writeAll(fd.get(), *contents, path);
        if (::fsync(fd.get()) != 0) throw DKError::fromErrno(errno, path, true);
        if (::close(fd.release()) != 0) throw DKError::fromErrno(errno, path, true);
        return true;
    }
    case Kind::directory: {
        const auto& children = fileWrappers();
        if (!children) throw *loadError_;
        if (::mkdir(path.c_str(), 0777) != 0) return failed(errno);
        for (const auto& [name, child] : *children) child->writeItem(path + "/" + name, false);
        dk::files::syncDirectory(path);
        return true;
    }
    case Kind::symbolicLink:
        if (::symlink(linkDestination_->c_str(), path.c_str()) != 0) return failed(errno);
        return true;
    case Kind::special:
        throw DKError::fileError(DKFileWriteUnknownError, path,
                                 "“" + preferredFilename_.value_or(dk::pathstring::lastComponent(path)) +
                                     "” is neither a file, a folder nor a link, so it cannot be written.");
    }
    DK_UNREACHABLE();
}

void DKFileWrapper::write(const std::string& path) const {
    std::string target = dk::pathstring::standardized(path);
    if (target.empty() || target == "/") throw DKError::fromErrno(EINVAL, path, true);
    // A locked item is refused before anything is written: swapping the new tree in would
    // override the lock, and the old tree could not be cleared away afterwards.
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0 && !isReplaceable(target, existing)) {
        throw DKError::fromErrno(EACCES, target, true);
    }
    // The new tree is built under a hidden sibling name, then swapped in with one rename, so the
    // target never holds a half-written tree and the old one survives any failure before the swap.
    std::string temporary;
    for (;;) {
        temporary = dk::files::temporarySiblingPath(target);
        try {
            if (writeItem(temporary, true)) break;
        } catch (const DKError& error) {
            DKFileManager::removeItemIfPresent(temporary);
            // The temporary name means nothing to the user: a failure inside it is the target's.
            if (auto errnoValue = posixCode(error, temporary)) throw DKError::fromErrno(*errnoValue, target, true);
            throw;
        } catch (...) {
            DKFileManager::removeItemIfPresent(temporary);
            throw;
        }
    }
    bool replacedExisting;
    try {
        replacedExisting = dk::files::exchangeIntoPlace(target, temporary);
    } catch (...) {
        DKFileManager::removeItemIfPresent(temporary);
        throw;
    }
    if (replacedExisting) {
        // The new tree is in place; failing to clear the old one loses only disk space.
        try {
            DKFileManager::removeItem(temporary);
        } catch (const DKError& error) {
            DK_REPORT("Could not remove the replaced item: " + error.localizedDescription());
        }
    }
    dk::files::syncDirectory(dk::pathstring::deletingLastComponent(target));
}

void DKFileWrapper::write(const DKURL& url) const { write(url.path()); }
