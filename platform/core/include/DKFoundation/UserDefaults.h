#pragma once

// User defaults: per-user preferences kept as one JSON object per domain.
//
// A domain's file is "<XDG_CONFIG_HOME or ~/.config>/facetry/<domain>.json". The
// current application's domain is the main bundle's identifier (else the executable's
// name); the global domain holds values meant for every application. Linux has no
// per-host preferences, so every value counts for any host.
//
// Each domain's file is read once, on the first use of the domain, and its values kept
// in memory. The file is read as anyone may have left it: only a regular file, through
// no link, without waiting on a pipe, of bounded size and nesting. A file that cannot be
// taken gives empty defaults with one line on standard error, and stays as it is until a
// default of its domain is changed.

#include <DKFoundation/DKFoundationExport.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dk {

class DK_FOUNDATION_EXPORT UserDefaults {
public:
    // The domain of values shared by every application.
    static constexpr std::string_view globalDomain = "GlobalPreferences";
    static std::string currentApplicationDomain();

    // The folder that holds the domain files.
    static std::string defaultsDirectory();

    // A larger domain file is no defaults of ours; it is left unread (and unharmed).
    static constexpr std::size_t maximumFileSize = std::size_t(1) << 20;

    // The value stored under key in the domain; none when the domain's file is missing,
    // could not be taken, or has no such key.
    static std::optional<nlohmann::json> value(std::string_view key, std::string_view domain);

    // Who changes a value: the user (a preference), or the application on its own account
    // (a list of recent documents).
    enum class Change { byUser, notedByApplication };

    // Stores (or with none removes) the value, rewriting the domain's file atomically when
    // that changes the domain; storing what it already holds writes nothing. While the
    // domain's file could not be taken, a value the application notes is kept in memory
    // only: the file is replaced only by a change of the user's. Throws the file error
    // when the file cannot be written, and then keeps the values as they were.
    static void setValue(std::string_view key, std::optional<nlohmann::json> value, std::string_view domain,
                         Change change = Change::byUser);

    // Drops the values held in memory, so the next use of each domain reads its file again.
    static void forgetLoadedDomains();
};

} // namespace dk
