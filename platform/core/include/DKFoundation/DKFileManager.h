#pragma once

// File-system operations of the platform layer. Every failure is thrown as a
// DKError of DKFileErrorDomain made from the errno value (a missing file is
// DKFileNoSuchFileError), naming the path it concerns.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKURL.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct DK_FOUNDATION_EXPORT DKFileAttributes {
    std::optional<unsigned> posixPermissions;
};

struct DK_FOUNDATION_EXPORT DKDataWritingOptions {
    // Write a temporary file in the same folder, flush it to disk, then rename it over the target,
    // so readers see either the old or the new contents, never a part.
    bool atomic = false;
    // Fail with DKFileWriteFileExistsError instead of replacing an existing item.
    bool withoutOverwriting = false;
};

class DK_FOUNDATION_EXPORT DKFileManager {
public:
    // True when something exists at the path (symbolic links are followed).
    static bool fileExists(const std::string& path);
    static bool directoryExists(const std::string& path);

    // Entry names of a directory in the order the file system lists them, without "." and "..".
    static std::vector<std::string> contentsOfDirectory(const std::string& path);

    // With intermediates, missing parents are created and an existing directory is no error.
    // Returns the folders it created, outermost first, so a caller whose work then fails can
    // take them away again; when it fails itself, it leaves none of them.
    static std::vector<std::string> createDirectory(const std::string& path, bool withIntermediateDirectories,
                                                    const std::optional<DKFileAttributes>& attributes = std::nullopt);

    // Removes the folders that are empty, last first (as createDirectory listed them, the inner
    // folders go before the ones holding them); the others stay. Never fails.
    static void removeFoldersIfEmpty(const std::vector<std::string>& folders);

    // Removes a file, a link or a directory with everything in it.
    static void removeItem(const std::string& path);
    // As removeItem, but an item that is not there is no error; every other failure is thrown.
    static void removeItemIfPresent(const std::string& path);
    static void removeItemIfPresent(const DKURL& url);

    // Moves an item to a location where nothing exists yet (across file systems by copying).
    static void moveItem(const std::string& source, const std::string& destination);
    // Puts the replacement where the original is, in one rename; the original's old contents are removed.
    static void replaceItem(const std::string& original, const std::string& replacement);
    // Copies a file, link or directory tree to a location where nothing exists yet.
    static void copyItem(const std::string& source, const std::string& destination);

    // The descriptor of this process that the path leads to through links into /proc/self/fd, as
    // /dev/stdout and /dev/fd/N do; none for any other path.
    static std::optional<int> fileDescriptorNamedBy(const std::string& path);

    // $TMPDIR when it is an absolute path, else "/tmp".
    static std::string temporaryDirectory();
    // The empty string when the current directory cannot be determined.
    static std::string currentDirectoryPath();

    // Moves the item into the user's trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash):
    // the item goes to files/ and a .trashinfo record to info/. Returns the item's new location.
    static std::optional<std::string> trashItem(const std::string& path);

    static std::vector<std::uint8_t> contentsOfFile(const std::string& path);
    // The bytes of a file the program keeps for itself (settings, saved state), read as
    // anyone may have put it there: only a regular file, reached through no link, opened
    // without waiting on a pipe, of at most `maximumSize` bytes. Anything else throws the
    // file error (a missing file the no-such-file error, a larger one the too-large error).
    static std::vector<std::uint8_t> contentsOfOwnFile(const std::string& path, std::size_t maximumSize);
    static void writeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                          DKDataWritingOptions options = {});
    // Removes the temporaries that atomic writes of the target left behind when their writer
    // was killed: only names of the form those writes give, and only ones no live writer
    // holds. Never fails. (An atomic write does this itself before it writes.)
    static void removeAbandonedTemporaries(const std::string& target);
    static void writeFile(const std::string& path, std::string_view bytes, DKDataWritingOptions options = {});
};
