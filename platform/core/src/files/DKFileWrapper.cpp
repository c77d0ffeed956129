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

DKFileWrapperPtr readItem(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) throw DKError::fromErrno(errno, path);
    std::string name = dk::pathstring::lastComponent(path);
    if (S_ISLNK(info.st_mode)) return DKFileWrapper::symbolicLink(readLink(path, info), name);
    if (S_ISDIR(info.st_mode)) {
        DKFileWrapper::Children children;
        for (const auto& entry : DKFileManager::contentsOfDirectory(path))
            children.emplace(entry, readItem(dk::pathstring::appendingComponent(path, entry)));
        return DKFileWrapper::directory(std::move(children), name);
    }
    if (S_ISREG(info.st_mode)) return DKFileWrapper::regularFile(DKFileManager::contentsOfFile(path), name);
    throw DKError::fileError(DKFileReadUnknownError, path,
                             "The file “" + path + "” is neither a regular file, a folder nor a link.");
}

// The errno value of a file error about exactly this path.
std::optional<int> posixCode(const DKError& error, const std::string& path) {
    const auto& info = error.userInfo();
    auto pathEntry = info.find(DKFilePathErrorKey);
    auto underlying = info.find(DKUnderlyingErrorKey);
    if (pathEntry == info.end() || underlying == info.end()) return std::nullopt;
    auto* errorPath = std::any_cast<std::string>(&pathEntry->second);
    auto* posix = std::any_cast<std::shared_ptr<DKError>>(&underlying->second);
    if (!errorPath || *errorPath != path || !posix || !*posix || (*posix)->domain() != DKPOSIXErrorDomain)
        return std::nullopt;
    return int((*posix)->code());
}

} // namespace

DKFileWrapperPtr DKFileWrapper::read(const std::string& path) { return readItem(path); }
DKFileWrapperPtr DKFileWrapper::read(const DKURL& url) { return readItem(url.path()); }

DKFileWrapperPtr DKFileWrapper::regularFile(std::vector<std::uint8_t> contents, std::optional<std::string> preferredFilename) {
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
        dk::files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) return failed(errno);
        dk::files::writeAll(fd.get(), *contents_, path);
        if (::fsync(fd.get()) != 0) throw DKError::fromErrno(errno, path, true);
        if (::close(fd.release()) != 0) throw DKError::fromErrno(errno, path, true);
        return true;
    }
    case Kind::directory:
        if (::mkdir(path.c_str(), 0777) != 0) return failed(errno);
        for (const auto& [name, child] : *children_) child->writeItem(path + "/" + name, false);
        dk::files::syncDirectory(path);
        return true;
    case Kind::symbolicLink:
        if (::symlink(linkDestination_->c_str(), path.c_str()) != 0) return failed(errno);
        return true;
    }
    DK_UNREACHABLE();
}

void DKFileWrapper::write(const std::string& path) const {
    std::string target = dk::pathstring::standardized(path);
    if (target.empty() || target == "/") throw DKError::fromErrno(EINVAL, path, true);
    // The new tree is built under a hidden sibling name, then swapped in with one rename, so the
    // target never holds a half-written tree and the old one survives any failure before the swap.
    std::string temporary;
    for (;;) {
        temporary = dk::files::temporarySiblingPath(target);
        try {
            if (writeItem(temporary, true)) break;
        } catch (const DKError& error) {
            DKFileManager::removeItemIfPresent(temporary);
            // The temporary name means nothing to the user: a failure to create it is the target's.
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
