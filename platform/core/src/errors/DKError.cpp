/*
 * Builds errors from a domain, a code and a map of type-erased entries, reads those entries back,
 * and writes diagnostics to standard error. The factories fill the map and the accessors look
 * entries up by key, so both sides must agree on the exact stored type: a mismatch reads as a
 * missing entry, not as a failure. An error made from errno also carries a POSIX error beneath it,
 * which systemDescription() prefers. The fatal path formats its message through the same printing
 * functions before it aborts.
 */
#include "DKFoundation/DKError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

DKError::DKError(std::string domain, long code, UserInfo userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {
    // Computed in the body because localizedDescription() reads the domain, code and entries,
    // which must be initialised first.
    what_ = localizedDescription();
}

DKError DKError::make(std::string description, std::optional<std::string> failureReason,
                      std::optional<std::string> recoverySuggestion, std::vector<RecoverOption> recoveryOptions) {
    UserInfo info;
    if (!recoveryOptions.empty()) {
        std::vector<std::string> titles;
        // Titles are copied before the options are moved away. Both lists keep the same order, so
        // a title's index is also the index attemptRecovery() takes.
        for (const auto& option : recoveryOptions) titles.push_back(option.title);
        info[DKRecoveryAttempterErrorKey] =
            std::shared_ptr<const RecoveryAttempter>(new RecoveryAttempter(std::move(recoveryOptions)));
        info[DKLocalizedRecoveryOptionsErrorKey] = std::move(titles);
    }
    info[DKLocalizedDescriptionKey] = std::move(description);
    if (failureReason) info[DKLocalizedFailureReasonErrorKey] = std::move(*failureReason);
    if (recoverySuggestion) info[DKLocalizedRecoverySuggestionErrorKey] = std::move(*recoverySuggestion);
    // The code is -1 for each error made here, so it does not tell one from another.
    return DKError(DKFacetryErrorDomain, -1, std::move(info));
}

DKError DKError::fileError(long code, const std::string& path, const std::string& description) {
    return DKError(DKFileErrorDomain, code, {{DKLocalizedDescriptionKey, description}, {DKFilePathErrorKey, path}});
}

// Turns an errno value into a file error, with `writing` choosing between read and write codes
// where both exist. EACCES while writing gives DKFileWriteNoPermissionError and a text saying the
// file could not be written.
DKError DKError::fromErrno(int errnoValue, const std::string& path, bool writing) {
    long code;
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR: code = DKFileNoSuchFileError; break;
    case EACCES:
    case EPERM:
    case EROFS: code = writing ? DKFileWriteNoPermissionError : DKFileReadNoPermissionError; break;
    case EEXIST: code = DKFileWriteFileExistsError; break;
    case ENOSPC:
    case EDQUOT: code = DKFileWriteOutOfSpaceError; break;
    case EFBIG: code = DKFileReadTooLargeError; break;
    default: code = writing ? DKFileWriteUnknownError : DKFileReadUnknownError; break;
    }
    std::string reason = std::strerror(errnoValue);
    UserInfo info{
        {DKLocalizedDescriptionKey,
         "The file " + dk::quotedName(path) + " could not be " + (writing ? "written" : "read") + ": " + reason},
        {DKFilePathErrorKey, path},
        {DKUnderlyingErrorKey,
         std::make_shared<DKError>(DKPOSIXErrorDomain, errnoValue, UserInfo{{DKLocalizedDescriptionKey, reason}})},
    };
    // A missing file gets a plainer sentence in place of the one above; the system's own wording
    // stays in the underlying error.
    if (errnoValue == ENOENT || errnoValue == ENOTDIR)
        info[DKLocalizedDescriptionKey] = "The file " + dk::quotedName(path) + " doesn’t exist.";
    return DKError(DKFileErrorDomain, code, std::move(info));
}

std::optional<std::string> DKError::stringEntry(const char* key) const {
    auto it = userInfo_.find(key);
    if (it == userInfo_.end()) return std::nullopt;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. An entry
    // must hold a std::string; a stored string literal would count as absent.
    if (auto s = std::any_cast<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::string DKError::localizedDescription() const {
    if (auto d = stringEntry(DKLocalizedDescriptionKey)) return *d;
    // With domain "X" and code 5 this ends in "(X error 5.)".
    return "The operation couldn’t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string DKError::systemDescription() const {
    if (auto underlying = userInfo_.find(DKUnderlyingErrorKey); underlying != userInfo_.end()) {
        // The stored pointer itself may be null, so both it and the cast are checked before the
        // domain is read.
        if (auto* posix = std::any_cast<std::shared_ptr<DKError>>(&underlying->second);
            posix && *posix && (*posix)->domain() == DKPOSIXErrorDomain)
            return (*posix)->localizedDescription();
    }
    return localizedDescription();
}

std::optional<std::string> DKError::localizedFailureReason() const {
    return stringEntry(DKLocalizedFailureReasonErrorKey);
}
std::optional<std::string> DKError::localizedRecoverySuggestion() const {
    return stringEntry(DKLocalizedRecoverySuggestionErrorKey);
}

std::vector<std::string> DKError::localizedRecoveryOptions() const {
    auto it = userInfo_.find(DKLocalizedRecoveryOptionsErrorKey);
    if (it == userInfo_.end()) return {};
    if (auto v = std::any_cast<std::vector<std::string>>(&it->second)) return *v;
    return {};
}

std::shared_ptr<const DKError::RecoveryAttempter> DKError::recoveryAttempter() const {
    auto it = userInfo_.find(DKRecoveryAttempterErrorKey);
    if (it == userInfo_.end()) return nullptr;
    if (auto a = std::any_cast<std::shared_ptr<const RecoveryAttempter>>(&it->second)) return *a;
    return nullptr;
}

std::optional<long> DKError::fileSystemErrorCode() const {
    // Codes are meaningful only within their domain, so an error from another domain gives none
    // even if its number matches.
    if (domain_ == DKFileErrorDomain) return code_;
    return std::nullopt;
}

bool DKError::RecoveryAttempter::attemptRecovery(const DKError&, size_t optionIndex) const {
    if (optionIndex >= options_.size()) DK_FATAL("Recovery option index out of range");
    return options_[optionIndex].action();
}

std::string dk::quotedName(std::string_view text) {
    std::string result = "\u201C";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // One past the largest byte value, so it cannot be mistaken for a control character, not
        // even for 0.
        unsigned control = 0x100; // none
        if (byte < 0x20 || byte == 0x7F) {
            control = byte;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The C1 controls, U+0080 to U+009F, which terminals obey as well.
            control = static_cast<unsigned char>(text[++i]);
        }
        if (control == 0x100) {
            // Other bytes pass unchanged, so multi-byte UTF-8 characters stay whole.
            result.push_back(text[i]);
            continue;
        }
        char escape[8];
        // Control values stay below 0x100, so the result is six characters and a terminator, which
        // fits the eight bytes.
        std::snprintf(escape, sizeof escape, "\\u%04X", control);
        result += escape;
    }
    return result + "\u201D";
}

void dk::printToStandardError(std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    // write() may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error ends the output quietly.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

void dk::reportAssertionMessage(std::string_view message, std::string_view file, unsigned line) {
    std::string text;
    text.append(file).append(":").append(std::to_string(line)).append(": ").append(message).append("\n");
    printToStandardError(text);
}

void DKFatal(std::string_view message, std::string_view file, unsigned line) {
    // Printed first, since abort() ends the process without running destructors.
    dk::reportAssertionMessage(message, file, line);
    std::abort();
}

std::string dk::detail::fileIdentifier(std::string_view module, std::string_view sourcePath) {
    auto slash = sourcePath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? sourcePath : sourcePath.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // Only the last extension goes, and a leading dot is kept: module "Core" with
    // "src/Foo.test.cpp" gives "Core/Foo.test", and ".hidden" stays whole.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(module) + "/" + std::string(name);
}
