#pragma once

// A three-part version number, stored as one string: "major.minor", with ".hotfix"
// only when the hotfix is not 0.

#include <DKFoundation/DKFoundationExport.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace dk {

struct DK_FOUNDATION_EXPORT VersionNumber {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t hotfix = 0;

    // Compares major, then minor, then hotfix.
    friend auto operator<=>(const VersionNumber&, const VersionNumber&) = default;

    std::string encodedString() const;
    // Splits at every "."; each part must be a decimal integer (an optional sign, then digits).
    // Missing parts are 0 and parts after the third are ignored. Any other text throws the
    // suite's error "invalid version string: <text>".
    static VersionNumber fromEncodedString(std::string_view text);
};

} // namespace dk
