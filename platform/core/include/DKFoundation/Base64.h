#pragma once

// Base64 (the standard alphabet with "+" and "/"), as JSON byte values and data URLs carry it.

#include <DKFoundation/DKFoundationExport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dk {

enum class Base64Padding {
    required, // the text is whole groups of four, "=" filling the last one
    optional, // trailing "=" may be left out, as many writers of data URLs do
};

// The bytes of the text; none when it is not Base64 (a character outside the alphabet,
// misplaced padding, or a length no encoder writes).
DK_FOUNDATION_EXPORT std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text,
                                                                           Base64Padding padding);
DK_FOUNDATION_EXPORT std::string base64Encode(const std::uint8_t* bytes, size_t count);

} // namespace dk
