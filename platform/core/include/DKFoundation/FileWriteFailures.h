#pragma once

// Writes that fail as on a full disk, for tests of what a failed save leaves behind. Every
// write of a file's bytes the suite makes (plain and atomic files, packages, defaults) passes
// one place, which counts them while an object of this class lives: the Nth write from its
// making stores half of its bytes and fails with the error, and every write after it fails
// at once, as a file system that filled up part-way does. One at a time per process.

#include <DKFoundation/DKFoundationExport.h>

#include <cerrno>

namespace dk {

class DK_FOUNDATION_EXPORT FileWriteFailures {
public:
    // `failingWrite` counts from 1 (the next write).
    explicit FileWriteFailures(unsigned failingWrite, int error = ENOSPC);
    ~FileWriteFailures();
    FileWriteFailures(const FileWriteFailures&) = delete;
    FileWriteFailures& operator=(const FileWriteFailures&) = delete;

    // How many writes were asked for since the making, the failed ones included.
    unsigned writesAttempted() const;
};

} // namespace dk
