#pragma once

// The hidden items that atomic writes build beside their target before swapping them into its
// place. A writer keeps its temporary locked for as long as it works on it, so a later write of
// the same target can tell a temporary abandoned by a killed writer (which may hold a whole copy
// of a document) from one in use, and clear it away.

#include "DKFoundation/DKError.h"
#include "files/FileSupport.h"

#include <optional>
#include <string>

namespace dk::files {

// A new temporary beside a target, created and locked by this process.
class TemporarySibling {
public:
    enum class Kind { regularFile, directory };

    // Creates an empty regular file (open for writing) or an empty folder beside the target under
    // a fresh hidden name. A missing or wrong folder above the target is reported by its own
    // name, every other failure by the target's: the temporary means nothing to the user.
    static TemporarySibling create(const std::string& target, Kind kind);

    const std::string& path() const { return path_; }
    // The file open for writing, or the folder open for reading; the lock lives as long as it.
    int descriptor() const { return fd_.get(); }
    // Ends the claim: the lock is released once the swap is done.
    void release() { fd_.reset(); }

private:
    TemporarySibling(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    UniqueFd fd_;
};

// A fresh hidden name beside the path, of the form that marks a temporary of the path.
std::string temporarySiblingPath(const std::string& path);

// Removes the temporaries of earlier writes of the target that no live process holds; the ones
// in use, and anything that cannot be examined, are left alone. Never throws.
void removeAbandonedTemporarySiblings(const std::string& target);

// The error of a write whose target's folder is missing or is not a folder, naming that folder;
// none when the folder is there.
std::optional<DKError> missingFolderError(const std::string& target);

} // namespace dk::files
