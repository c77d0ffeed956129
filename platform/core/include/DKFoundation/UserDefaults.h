#pragma once

// User defaults: per-user preferences kept as one JSON object per domain.
//
// A domain's file is "<XDG_CONFIG_HOME or ~/.config>/facetry/<domain>.json". The
// current application's domain is the main bundle's identifier (else the executable's
// name); the global domain holds values meant for every application. Linux has no
// per-host preferences, so every value counts for any host.

#include <DKFoundation/DKFoundationExport.h>

#include <nlohmann/json_fwd.hpp>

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

    // The value stored under key in the domain; none when the domain's file is missing,
    // is not a JSON object, or has no such key.
    static std::optional<nlohmann::json> value(std::string_view key, std::string_view domain);

    // Stores (or with none removes) the value, rewriting the domain's file atomically.
    // Throws the file error when the file cannot be written.
    static void setValue(std::string_view key, std::optional<nlohmann::json> value, std::string_view domain);
};

} // namespace dk
