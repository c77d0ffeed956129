#pragma once

// An open file descriptor that commands write their output to. A handle made to own its
// descriptor closes it when released; the process's standard streams are never closed.

#include <FacetryModel/FacetryModelExport.h>

#include <DKFoundation/DKError.h>

#include <memory>
#include <string_view>

namespace facetry {

class FACETRY_MODEL_EXPORT FileHandle {
public:
    FileHandle(int fileDescriptor, bool closeOnRelease);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static std::shared_ptr<FileHandle> standardOutput();
    static std::shared_ptr<FileHandle> standardError();

    int fileDescriptor() const { return fileDescriptor_; }

    // Writes every byte, retrying short and interrupted writes; a failure is thrown as the
    // platform's error carrying the system error number.
    void write(std::string_view bytes) const;

private:
    int fileDescriptor_;
    bool closeOnRelease_;
};

// An error of the POSIX domain whose code is the system error number: "<what failed>:
// <the system's text for the number>".
FACETRY_MODEL_EXPORT DKError systemError(int errnoValue, std::string_view whatFailed);

} // namespace facetry
