/*
 * Wraps a path that starts with a slash or a tilde and offers path edits and file operations on
 * it. Edits go through the pathstring functions and come back through requireAbsolute, so each
 * result is checked again; file operations are passed to DKFileManager. Only standardizingPath and
 * resolvingSymbolicLinks consult the disk to work out a path, and the text of a path is otherwise
 * changed without looking at it.
 */
#include "DKFoundation/FilePath.h"

#include "DKFoundation/DKError.h"
#include "files/PathString.h"

#include <cstdlib>
#include <sys/stat.h>

namespace dk {

FilePath::FilePath(std::string absolutePath) : absolutePath_(std::move(absolutePath)) {
    // Reads the member, because the parameter has already been moved from.
    if (!pathstring::isAbsolute(absolutePath_)) throw DKError::make("Invalid path: " + absolutePath_);
}

// For paths the caller already knows to be absolute: a wrong one hits DK_FATAL, where the public
// constructor throws an error that can be caught.
FilePath FilePath::requireAbsolute(std::string path) {
    if (!pathstring::isAbsolute(path)) DK_FATAL("");
    return FilePath(std::move(path), Unchecked{});
}

// A tilde path counts as absolute and comes back unchanged. The result can still be relative when
// the current directory is unknown, so makeAbsoluteFilePath checks it again. Dots are kept: "./a"
// in "/w" gives "/w/./a".
std::string FilePath::absolutePathRelativeToCurrentDirectory(std::string_view path) {
    if (pathstring::isAbsolute(path)) return std::string(path);
    std::string directory = DKFileManager::currentDirectoryPath();
    if (directory.empty()) return std::string(path);
    if (path.empty()) return directory;
    if (directory.back() != '/') directory.push_back('/');
    return directory.append(path);
}

FilePath FilePath::temporaryPath(std::string_view name) {
    auto directory = absolutePathRelativeToCurrentDirectory(DKFileManager::temporaryDirectory());
    return requireAbsolute(pathstring::appendingComponent(directory, name));
}

DKURL FilePath::absoluteURL() const { return DKURL::fileURL(absolutePath_); }
std::string FilePath::lastPathComponent() const { return pathstring::lastComponent(absolutePath_); }
std::string FilePath::pathExtension() const { return pathstring::extension(absolutePath_); }
std::vector<std::string> FilePath::pathComponents() const { return pathstring::components(absolutePath_); }

FilePath FilePath::deletingLastPathComponent() const {
    return requireAbsolute(pathstring::deletingLastComponent(absolutePath_));
}

FilePath FilePath::deletingPathExtension() const {
    return requireAbsolute(pathstring::deletingExtension(absolutePath_));
}

FilePath FilePath::appendingPathComponent(std::string_view component) const {
    return requireAbsolute(pathstring::appendingComponent(absolutePath_, component));
}

// The extension must hold no slash and the path must not be the root; either makes
// appendingExtension return none, which is treated here as unreachable.
FilePath FilePath::appendingPathExtension(std::string_view extension) const {
    auto path = pathstring::appendingExtension(absolutePath_, extension);
    if (!path) DK_UNREACHABLE();
    return requireAbsolute(std::move(*path));
}

std::optional<FilePath> FilePath::replacingPathExtension(std::string_view extension) const {
    return deletingPathExtension().appendingPathExtension(extension);
}

namespace {

std::optional<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be freed here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

FilePath FilePath::standardizingPath() const {
    // A path from the home folder's shorthand is left to whoever expands it.
    if (absolutePath_.front() != '/') return *this;
    // Rebuilds the path from the root, one component at a time, so that each ".." applies to what
    // has been built so far. Links that no ".." follows stay in the path as they are.
    std::string result = "/";
    for (const auto& component : pathstring::components(absolutePath_)) {
        if (component == "/" || component == ".") continue;
        if (component == "..") {
            struct stat info;
            // The parent of a link is the parent of its target. With /a/link pointing to /x/y,
            // "/a/link/../b" resolves to /x/y, steps up to /x and ends as /x/b, not /a/b. If the
            // link cannot be resolved, its own name is dropped instead.
            if (::lstat(result.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
                if (auto resolved = realPath(result)) result = *resolved;
            }
            // At the root this changes nothing, so surplus ".." components are harmless.
            result = pathstring::deletingLastComponent(result);
            continue;
        }
        result = pathstring::appendingComponent(result, component);
    }
    return FilePath(std::move(result), Unchecked{});
}

// Falls back to the unchanged path when realpath fails, for example because the item does not
// exist.
FilePath FilePath::resolvingSymbolicLinks() const {
    if (auto resolved = realPath(absolutePath_)) return FilePath(std::move(*resolved), Unchecked{});
    return *this;
}

std::vector<std::string> FilePath::directoryEntryNames() const {
    return DKFileManager::contentsOfDirectory(absolutePath_);
}

std::vector<FilePath> FilePath::directoryEntryFilePaths() const {
    std::vector<FilePath> paths;
    for (const auto& name : directoryEntryNames()) paths.push_back(appendingPathComponent(name));
    return paths;
}

bool FilePath::existsInFileSystem() const { return DKFileManager::fileExists(absolutePath_); }
bool FilePath::directoryExistsInFileSystem() const { return DKFileManager::directoryExists(absolutePath_); }

void FilePath::createDirectory(bool withIntermediateDirectories,
                               const std::optional<DKFileAttributes>& attributes) const {
    // Going through the URL standardizes the path, since the constructor keeps it as given:
    // "/a//b/" is passed on as "/a/b".
    DKFileManager::createDirectory(absoluteURL().path(), withIntermediateDirectories, attributes);
}

std::optional<FilePath> FilePath::moveToTrash() const {
    auto location = DKFileManager::trashItem(absoluteURL().path());
    if (!location) return std::nullopt;
    return makeAbsoluteFilePath(*location);
}

FilePath makeAbsoluteFilePath(std::string_view path) {
    return FilePath::requireAbsolute(FilePath::absolutePathRelativeToCurrentDirectory(path));
}

FilePath makeAbsoluteFilePath(const DKURL& url) { return makeAbsoluteFilePath(url.path()); }

void writeData(std::span<const std::uint8_t> bytes, const FilePath& path, DKDataWritingOptions options) {
    DKFileManager::writeFile(path.absoluteURL().path(), bytes, options);
}

void writeData(std::string_view bytes, const FilePath& path, DKDataWritingOptions options) {
    DKFileManager::writeFile(path.absoluteURL().path(), bytes, options);
}

} // namespace dk
