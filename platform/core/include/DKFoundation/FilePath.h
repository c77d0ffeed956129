#pragma once

// A location in the file system that is known to be absolute. Every derived path is
// checked to stay absolute; a relative one reaching requireAbsolute is a programming error.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKFileManager.h"
#include "DKFoundation/DKURL.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dk {

class DK_FOUNDATION_EXPORT FilePath {
public:
    // Throws the suite's error "Invalid path: <path>" when the string is not absolute
    // (it must begin with "/" or "~").
    explicit FilePath(std::string absolutePath);

    // An absolute string unchanged; otherwise the current directory (the empty string when
    // there is none) with the string appended as a path component.
    static std::string absolutePathRelativeToCurrentDirectory(std::string_view path);
    // Stops the process when the string is not absolute.
    static FilePath requireAbsolute(std::string path);
    // The temporary directory with the name appended.
    static FilePath temporaryPath(std::string_view name);

    const std::string& absolutePath() const { return absolutePath_; }

    // A trailing slash makes it a directory URL.
    DKURL absoluteURL() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    std::vector<std::string> pathComponents() const;
    FilePath deletingLastPathComponent() const;
    FilePath deletingPathExtension() const;
    FilePath appendingPathComponent(std::string_view component) const;
    // An extension that cannot be appended (one holding a slash) is a programming error.
    FilePath appendingPathExtension(std::string_view extension) const;
    std::optional<FilePath> replacingPathExtension(std::string_view extension) const;
    // Without "." components, and with each ".." taking away the component before it as the file
    // system walks it (the folder a link there names, when that component is a link); other links
    // stay. "/docs/Sun.icon/." is "/docs/Sun.icon", so its last component names the document.
    FilePath standardizingPath() const;
    // Every link on the way resolved, the last component's too; unchanged when nothing is there.
    FilePath resolvingSymbolicLinks() const;

    std::vector<std::string> directoryEntryNames() const;
    std::vector<FilePath> directoryEntryFilePaths() const;
    bool existsInFileSystem() const;
    bool directoryExistsInFileSystem() const;
    void createDirectory(bool withIntermediateDirectories,
                         const std::optional<DKFileAttributes>& attributes = std::nullopt) const;
    // The item's new location in the trash.
    std::optional<FilePath> moveToTrash() const;

    friend bool operator==(const FilePath&, const FilePath&) = default;
    friend std::strong_ordering operator<=>(const FilePath&, const FilePath&) = default;

private:
    struct Unchecked {};
    FilePath(std::string path, Unchecked) : absolutePath_(std::move(path)) {}
    std::string absolutePath_;
};

// The string or the URL's path made absolute against the current directory, then required absolute.
DK_FOUNDATION_EXPORT FilePath makeAbsoluteFilePath(std::string_view path);
DK_FOUNDATION_EXPORT FilePath makeAbsoluteFilePath(const DKURL& url);

// Writes bytes to the file at the path.
DK_FOUNDATION_EXPORT void writeData(std::span<const std::uint8_t> bytes, const FilePath& path,
                                    DKDataWritingOptions options = {});
DK_FOUNDATION_EXPORT void writeData(std::string_view bytes, const FilePath& path, DKDataWritingOptions options = {});

} // namespace dk

template <>
struct std::hash<dk::FilePath> {
    size_t operator()(const dk::FilePath& path) const noexcept { return std::hash<std::string>{}(path.absolutePath()); }
};
