#pragma once

// The codec over JSON values held in memory: parsing text into an nlohmann::json,
// and coding values to and from such trees. Code that only declares JSON forms, or
// reads and writes JSON text, needs DKJSONCoding.h alone and stays clear of the JSON
// library's templates.

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKJSONCoding.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace dk {

// How deep arrays and objects may nest in text we read. No document, payload or
// settings file of ours comes near it; text from anywhere can, and every deeper
// level costs memory (and, in the JSON library's own copies, stack).
inline constexpr std::size_t maximumJSONNestingDepth = 512;

// Parses JSON text; text that is not JSON (or not UTF-8), or nested deeper than
// `maximumJSONNestingDepth`, is data-corrupted.
DK_FOUNDATION_EXPORT nlohmann::json parseJSONData(std::string_view data);

template <typename T>
T decodeJSONValue(const nlohmann::json& value) {
    return Decoder(value).decode<T>();
}

template <typename T>
T decodeJSONValue(const nlohmann::ordered_json& value) {
    return decodeJSONValue<T>(nlohmann::json(value));
}

template <typename T>
nlohmann::ordered_json encodeJSONValue(const T& value) {
    nlohmann::ordered_json root;
    Encoder encoder(root);
    encoder.encode(value);
    return root;
}

} // namespace dk
