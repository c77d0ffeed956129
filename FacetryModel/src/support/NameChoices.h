#pragma once

// The parse error of a name given on the command line or in a file name:
// "Unknown <kind> name: <text>. Should be one of “A”, “B” or “C”".

#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONCoding.h>

namespace facetry::detail {

template <typename Enumeration>
DKError unknownNameError(std::string_view kind, std::string_view rejected) {
    std::vector<std::string> quoted;
    for (auto value : Enumeration::allCases()) {
        quoted.push_back("\u201C" + std::string(value.fileNameComponent()) + "\u201D");
    }
    return DKError::make("Unknown " + std::string(kind) + " name: " + std::string(rejected) + ". Should be one of " +
                         dk::joined(quoted, ", ", " or "));
}

// The first case, in declaration order, whose file-name component is exactly `text`.
template <typename Enumeration>
std::optional<Enumeration> caseWithFileNameComponent(std::string_view text) {
    for (auto value : Enumeration::allCases()) {
        if (value.fileNameComponent() == text) return value;
    }
    return std::nullopt;
}

template <typename Enumeration>
std::optional<Enumeration> caseWithRawValue(std::string_view text) {
    for (auto value : Enumeration::allCases()) {
        if (value.rawValue() == text) return value;
    }
    return std::nullopt;
}

// Reads a stored name; a string that names no case is data-corrupted.
template <typename Enumeration>
Enumeration decodeStoredName(const dk::Decoder& decoder, std::string_view typeName) {
    const auto text = decoder.decode<std::string>();
    if (auto value = caseWithRawValue<Enumeration>(text)) return *value;
    throw decoder.dataCorruptedError("Cannot initialize " + std::string(typeName) + " from invalid String value " +
                                     text);
}

} // namespace facetry::detail
