#pragma once

// Our own reader of JSON text into the JSON library's values. It takes exactly what the
// library's parser takes and gives the same values (the same number kinds included), but
// reads a string's plain bytes in runs and each number once, and builds every value in
// its place: reading a document of thousands of layers cost more than decoding it.

#include <DKFoundation/DKJSONValueCoding.h>

#include <nlohmann/json.hpp>

#include <string_view>

namespace dk::detail {

// The value of the text. Text that is not JSON (or not UTF-8), and numbers beyond a
// double's range, are the codec's data-corrupted error, and so are values nested deeper
// than `maximumJSONNestingDepth`, refused as soon as the limit is passed.
nlohmann::json parseJSONText(std::string_view text);

} // namespace dk::detail
