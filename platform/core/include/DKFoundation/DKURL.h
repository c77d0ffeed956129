#pragma once

// A file URL: a path plus a flag saying whether it names a directory. Only the
// "file:" scheme exists here; the string form percent-encodes the path.

#include <DKFoundation/DKFoundationExport.h>

#include <optional>
#include <string>
#include <string_view>

class DK_FOUNDATION_EXPORT DKURL {
public:
    // The directory flag is inferred from the path: a trailing slash makes it a directory URL.
    static DKURL fileURL(std::string_view path);
    static DKURL fileURL(std::string_view path, bool isDirectory);
    // Parses "file://" [ "localhost" ] followed by a percent-encoded path; none for any other form.
    static std::optional<DKURL> fromString(std::string_view text);

    // The decoded path without a trailing slash (the root stays "/").
    const std::string& path() const { return path_; }
    bool hasDirectoryPath() const { return isDirectory_; }
    bool isFileURL() const { return true; }
    // "file://" + the percent-encoded path, with a trailing slash for a directory URL.
    std::string absoluteString() const;

    std::string lastPathComponent() const;
    std::string pathExtension() const;
    DKURL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    DKURL deletingLastPathComponent() const;

    friend bool operator==(const DKURL&, const DKURL&) = default;

private:
    DKURL(std::string path, bool isDirectory) : path_(std::move(path)), isDirectory_(isDirectory) {}
    std::string path_;
    bool isDirectory_;
};

namespace dk {
// Percent-encodes every byte of a path except unreserved characters, sub-delimiters, ":", "@" and "/".
DK_FOUNDATION_EXPORT std::string percentEncodedPath(std::string_view path);
// Decodes %XX escapes; none when an escape is malformed.
DK_FOUNDATION_EXPORT std::optional<std::string> percentDecoded(std::string_view text);
} // namespace dk
