#pragma once

// The suite's error object: a domain, a code and a user-information dictionary,
// thrown as a C++ exception. Errors a user can meet are made by DKError::make;
// the platform layer's own failures (file system, POSIX) carry their own domain.

#include <DKFoundation/DKFoundationExport.h>

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Domains.
inline constexpr const char* DKFacetryErrorDomain = "com.tessaly.Facetry";
inline constexpr const char* DKFileErrorDomain = "DKFileErrorDomain";
inline constexpr const char* DKPOSIXErrorDomain = "DKPOSIXErrorDomain";

// Codes of DKFileErrorDomain.
enum DKFileErrorCode : long {
    DKFileNoSuchFileError = 4,
    DKFileLockingError = 255,
    DKFileReadUnknownError = 256,
    DKFileReadNoPermissionError = 257,
    DKFileReadCorruptFileError = 259,
    DKFileReadTooLargeError = 263,
    DKFileWriteUnknownError = 512,
    DKFileWriteNoPermissionError = 513,
    DKFileWriteFileExistsError = 516,
    DKFileWriteOutOfSpaceError = 640,
};

// Standard user-information keys.
inline constexpr const char* DKLocalizedDescriptionKey = "DKLocalizedDescription";
inline constexpr const char* DKLocalizedFailureReasonErrorKey = "DKLocalizedFailureReason";
inline constexpr const char* DKLocalizedRecoverySuggestionErrorKey = "DKLocalizedRecoverySuggestion";
inline constexpr const char* DKLocalizedRecoveryOptionsErrorKey = "DKLocalizedRecoveryOptions";
inline constexpr const char* DKRecoveryAttempterErrorKey = "DKRecoveryAttempter";
inline constexpr const char* DKFilePathErrorKey = "DKFilePath";
inline constexpr const char* DKUnderlyingErrorKey = "DKUnderlyingError";

class DK_FOUNDATION_EXPORT DKError : public std::exception {
public:
    struct RecoverOption {
        std::string title;
        std::function<bool()> action;
    };

    // Serves the recovery options of an error: the alert passes the index of the
    // button the user pressed.
    class RecoveryAttempter {
    public:
        RecoveryAttempter() = delete;
        const std::vector<RecoverOption>& recoveryOptions() const { return options_; }
        bool attemptRecovery(const DKError& error, size_t optionIndex) const;

    private:
        friend class DKError;
        explicit RecoveryAttempter(std::vector<RecoverOption> options) : options_(std::move(options)) {}
        std::vector<RecoverOption> options_;
    };

    using UserInfo = std::map<std::string, std::any>;

    DKError(std::string domain, long code, UserInfo userInfo = {});

    // The suite's error factory: domain "com.tessaly.Facetry", code -1.
    static DKError make(std::string description, std::optional<std::string> failureReason = std::nullopt,
                        std::optional<std::string> recoverySuggestion = std::nullopt,
                        std::vector<RecoverOption> recoveryOptions = {});

    // A file-system error of DKFileErrorDomain, naming the path it concerns.
    static DKError fileError(long code, const std::string& path, const std::string& description);
    // Translates an errno value from a file operation into a DKFileErrorDomain error
    // (ENOENT becomes DKFileNoSuchFileError), keeping the POSIX error as the underlying one.
    static DKError fromErrno(int errnoValue, const std::string& path, bool writing = false);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;
    std::vector<std::string> localizedRecoveryOptions() const;
    std::shared_ptr<const RecoveryAttempter> recoveryAttempter() const;

    // For an error made from an errno value, the system's own words for it ("Permission denied"),
    // which say enough beside the name of the item concerned; the description otherwise.
    std::string systemDescription() const;

    // The code when this is a file-system error of DKFileErrorDomain.
    std::optional<long> fileSystemErrorCode() const;
    bool isNoSuchFileError() const { return fileSystemErrorCode() == DKFileNoSuchFileError; }

    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::optional<std::string> stringEntry(const char* key) const;

    std::string domain_;
    long code_;
    UserInfo userInfo_;
    std::string what_;
};

namespace dk {
// A name or path between curly quotation marks, as messages show it. Control characters (a NUL,
// an escape, a line break) are written as \u escapes, so that a name read from a file or the
// command line can neither cut a message short nor drive the terminal that shows it.
DK_FOUNDATION_EXPORT std::string quotedName(std::string_view text);

// Writes the bytes of the string to standard error as they are, adding nothing.
DK_FOUNDATION_EXPORT void printToStandardError(std::string_view text);

// Writes "<file>:<line>: <message>\n" to standard error and carries on.
DK_FOUNDATION_EXPORT void reportAssertionMessage(std::string_view message, std::string_view file, unsigned line);
} // namespace dk

// The fatal line, then an immediate stop: no unwinding, nothing runs after it.
[[noreturn]] DK_FOUNDATION_EXPORT void DKFatal(std::string_view message, std::string_view file, unsigned line);

namespace dk::detail {
// "Module/FileStem" from a module name and __FILE__.
DK_FOUNDATION_EXPORT std::string fileIdentifier(std::string_view module, std::string_view sourcePath);
}

#ifndef FACETRY_MODULE_NAME
#define FACETRY_MODULE_NAME "Facetry"
#endif

// Programming errors: one line, then the process stops.
#define DK_FATAL(text)                                                                                              \
    DKFatal(std::string("Assertion Failure: ") + (text), dk::detail::fileIdentifier(FACETRY_MODULE_NAME, __FILE__), \
            __LINE__)
#define DK_ASSERT(condition, text)        \
    do {                                  \
        if (!(condition)) DK_FATAL(text); \
    } while (0)
#define DK_UNREACHABLE() DK_FATAL("Unreachable code has been reached")
// Failures that lose only a convenience: the same line without "Assertion Failure: ".
#define DK_REPORT(text) \
    dk::reportAssertionMessage((text), dk::detail::fileIdentifier(FACETRY_MODULE_NAME, __FILE__), __LINE__)

// Unwraps an optional, or stops with "Expected value to be non-nil".
template <typename T>
decltype(auto) dkRequireValue(T&& optional, std::string_view file, unsigned line) {
    if (!optional) DKFatal("Assertion Failure: Expected value to be non-nil", file, line);
    return *std::forward<T>(optional);
}
#define DK_UNWRAP(optional) \
    dkRequireValue((optional), dk::detail::fileIdentifier(FACETRY_MODULE_NAME, __FILE__), __LINE__)
