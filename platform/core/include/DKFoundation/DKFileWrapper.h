#pragma once

// A file-system tree held in memory: a regular file with its bytes, a directory with
// named children, or a symbolic link with its destination. Wrappers are immutable and
// shared; a tree is read from disk in one go, or built in memory and written out
// atomically (the new tree is written beside the target and swapped into place, so the
// target holds either the old tree or the whole new one).

#include "DKFoundation/DKURL.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DKFileWrapper;
using DKFileWrapperPtr = std::shared_ptr<const DKFileWrapper>;

class DKFileWrapper {
public:
    enum class Kind { regularFile, directory, symbolicLink };
    using Children = std::map<std::string, DKFileWrapperPtr>;

    // Reads what is at the path or URL (links are kept as links, not followed).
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
    // Present for regular files only.
    const std::optional<std::vector<std::uint8_t>>& regularFileContents() const { return contents_; }
    // Present for directories only.
    const std::optional<Children>& fileWrappers() const { return children_; }
    // Present for symbolic links only.
    const std::optional<std::string>& symbolicLinkDestination() const { return linkDestination_; }

    // Replaces whatever is at the path with this tree. On failure the path is left as it was
    // and no partial tree remains beside it.
    void write(const std::string& path) const;
    void write(const DKURL& url) const;

private:
    explicit DKFileWrapper(Kind kind) : kind_(kind) {}
    // Creates the item and its contents; false when the name is taken and nameMayBeTaken is set.
    bool writeItem(const std::string& path, bool nameMayBeTaken) const;

    Kind kind_;
    std::optional<std::string> preferredFilename_;
    std::optional<std::vector<std::uint8_t>> contents_;
    std::optional<Children> children_;
    std::optional<std::string> linkDestination_;
};
