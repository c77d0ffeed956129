#pragma once

// A file-system tree held in memory: a regular file with its bytes, a directory with
// named children, or a symbolic link with its destination. Wrappers are immutable and
// shared; a tree is read from disk as it is used, or built in memory and written out
// atomically (the new tree is written beside the target and swapped into place, so the
// target holds either the old tree or the whole new one).
//
// Reading from disk takes only the item's kind at once. A folder lists its children when
// they are first asked for, and a file reads its bytes when they are first asked for, so
// what a reader never looks at (a large unrelated file, an unreadable folder) costs nothing
// and cannot make the reading fail.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKURL.h"

class DKError;

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class DKFileWrapper;
using DKFileWrapperPtr = std::shared_ptr<const DKFileWrapper>;

class DK_FOUNDATION_EXPORT DKFileWrapper {
public:
    // `special` is what a file system holds besides files, folders and links (a FIFO, a
    // socket, a device): read from disk so readers can tell what is there, never opened,
    // without contents, and refused when written.
    enum class Kind { regularFile, directory, symbolicLink, special };
    using Children = std::map<std::string, DKFileWrapperPtr>;

    // Reads what is at the path or URL (links are kept as links, not followed). Throws when
    // nothing is there.
    static DKFileWrapperPtr read(const std::string& path);
    static DKFileWrapperPtr read(const DKURL& url);

    static DKFileWrapperPtr regularFile(std::vector<std::uint8_t> contents,
                                        std::optional<std::string> preferredFilename = std::nullopt);
    // Every child name must be one plain entry name: not empty, not "." or "..", without "/".
    // Any other name is refused with an error, so nothing can be written outside the tree.
    static DKFileWrapperPtr directory(Children children, std::optional<std::string> preferredFilename = std::nullopt);
    static DKFileWrapperPtr symbolicLink(std::string destination,
                                         std::optional<std::string> preferredFilename = std::nullopt);

    Kind kind() const { return kind_; }
    bool isRegularFile() const { return kind_ == Kind::regularFile; }
    bool isDirectory() const { return kind_ == Kind::directory; }
    bool isSymbolicLink() const { return kind_ == Kind::symbolicLink; }

    const std::optional<std::string>& preferredFilename() const { return preferredFilename_; }
    // Present for regular files whose bytes can be obtained (a file read from disk that is
    // unreadable, or no longer a regular file, has none).
    const std::optional<std::vector<std::uint8_t>>& regularFileContents() const;
    // The size of a regular file without reading it: as listed for a file read from disk.
    std::optional<std::uint64_t> regularFileSize() const;
    // Present for directories whose entries can be listed.
    const std::optional<Children>& fileWrappers() const;
    // Present for symbolic links only.
    const std::optional<std::string>& symbolicLinkDestination() const { return linkDestination_; }
    // For an item read from disk whose contents or children could not be obtained, why not
    // (the error of the read); null otherwise.
    std::shared_ptr<const DKError> loadError() const;

    // Replaces whatever is at the path with this tree. On failure the path is left as it was
    // and no partial tree remains beside it. A link at the path is followed: what it names is
    // replaced and the link stays. A regular file is written through into a character device
    // or a pipe at the path; anything else there (a block device, a socket) is refused.
    // Temporaries that earlier writes of the path were killed before clearing are removed.
    void write(const std::string& path) const;
    void write(const DKURL& url) const;

private:
    explicit DKFileWrapper(Kind kind) : kind_(kind) {}
    static DKFileWrapperPtr readItem(const std::string& path);
    // Fills the contents or children of an item read from disk, once.
    void loadFromDisk() const;
    // Creates the item and its contents; false when the name is taken and nameMayBeTaken is set.
    bool writeItem(const std::string& path, bool nameMayBeTaken) const;
    void writeChildren(const std::string& folder) const;
    // Into a device or a pipe, as it is.
    void writeThrough(const std::string& path) const;
    // The bytes of a regular file, or the error of reading them.
    const std::vector<std::uint8_t>& requiredContents() const;
    DKError notWritableError(const std::string& path) const;

    Kind kind_;
    std::optional<std::string> preferredFilename_;
    std::optional<std::string> linkDestination_;
    // Where an item read from disk lives, and the size its listing gave.
    std::optional<std::string> diskPath_;
    std::optional<std::uint64_t> listedSize_;
    mutable std::once_flag loaded_;
    mutable std::optional<std::vector<std::uint8_t>> contents_;
    mutable std::optional<Children> children_;
    // Why the contents or children of an item read from disk could not be obtained.
    mutable std::shared_ptr<const DKError> loadError_;
};
