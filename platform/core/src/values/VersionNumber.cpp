/*
 * Converts version numbers to and from dotted decimal text. Decoding splits at the dots and passes
 * each part through a strict integer parser, and one bad part rejects the whole text.
 */
#include "DKFoundation/VersionNumber.h"

#include "DKFoundation/DKError.h"

#include <charconv>
#include <optional>

namespace dk {

namespace {

std::optional<std::int64_t> decimalInteger(std::string_view part) {
    bool negative = false;
    if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    if (part.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), magnitude);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    constexpr std::uint64_t maximum = std::uint64_t(INT64_MAX);
    if (negative) {
        // The negative range reaches one further than the positive. INT64_MIN is returned directly
        // because its magnitude does not fit in an int64_t to be negated.
        if (magnitude > maximum + 1) return std::nullopt;
        return magnitude == maximum + 1 ? INT64_MIN : -std::int64_t(magnitude);
    }
    if (magnitude > maximum) return std::nullopt;
    return std::int64_t(magnitude);
}

} // namespace

std::string VersionNumber::encodedString() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    // A zero hotfix is left out, so 2.1.0 becomes "2.1" and still decodes to the same value.
    if (hotfix != 0) text += "." + std::to_string(hotfix);
    return text;
}

VersionNumber VersionNumber::fromEncodedString(std::string_view text) {
    std::int64_t parts[3] = {0, 0, 0};
    size_t index = 0, start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        auto value = decimalInteger(part);
        if (!value) throw DKError::make("invalid version string: " + std::string(text));
        if (index < 3) parts[index] = *value;
        ++index;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return VersionNumber{parts[0], parts[1], parts[2]};
}

} // namespace dk
