#pragma once

// A universally unique identifier: 16 bytes, made at random, written in the
// upper-case 8-4-4-4-12 hexadecimal form.

#include <DKFoundation/DKFoundationExport.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class DK_FOUNDATION_EXPORT DKUUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A new random (version 4) identifier.
    DKUUID();
    explicit DKUUID(const Bytes& bytes) : bytes_(bytes) {}
    // Accepts the 36-character form in either case; none for anything else.
    static std::optional<DKUUID> fromString(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string uuidString() const;

    friend bool operator==(const DKUUID&, const DKUUID&) = default;
    friend std::strong_ordering operator<=>(const DKUUID&, const DKUUID&) = default;

private:
    Bytes bytes_;
};

template <>
struct std::hash<DKUUID> {
    size_t operator()(const DKUUID& uuid) const noexcept {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(uuid.bytes().data()), uuid.bytes().size()));
    }
};
