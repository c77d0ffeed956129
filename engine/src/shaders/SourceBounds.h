#pragma once

// What a client's shader source may ask of the compiler before it is handed over. The
// driver's compiler takes memory in proportion to the text, and to the arrays it declares:
// a library of a hundred bytes that declares a hundred million floats takes it past 6 GB.
// Text past the size limit, and an array whose size (written as literals, or their
// product) passes the element limit, are refused with the reason; sizes the text computes
// otherwise are left to the bounded compile.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace QX::Stitching {

// Far more than a hand-written library takes.
inline constexpr size_t max_library_source_bytes = 1 << 20;
// Elements of one declared array, all its dimensions together.
inline constexpr unsigned long long max_array_elements = 1 << 16;

// Why the source may not be compiled; none when it may.
std::optional<std::string> source_bounds_error(std::string_view source);

} // namespace QX::Stitching
