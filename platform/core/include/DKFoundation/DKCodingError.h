#pragma once

// Errors of the JSON codec. They are plain DKError values of DKCodingErrorDomain,
// so every `catch (const DKError&)` sees them unchanged; the kind is the error's
// code, and the coding path (where in the document the fault is) and the debug
// description travel in the user information, read back with the accessors below.
//
// The localized description is the debug description followed, when the path is
// not empty, by " (at “groups[0].fill”)".

#include <DKFoundation/DKFoundationExport.h>

#include "DKFoundation/DKError.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* DKCodingErrorDomain = "DKCodingErrorDomain";
// User-information keys: a dk::CodingPath and a std::string.
inline constexpr const char* DKCodingPathErrorKey = "DKCodingPath";
inline constexpr const char* DKDebugDescriptionErrorKey = "DKDebugDescription";

enum DKCodingErrorCode : long {
    // Reading: the value has another JSON type than the one asked for.
    DKCodingTypeMismatchError = 1,
    // Reading: null (or the end of an array) where a value is required.
    DKCodingValueNotFoundError = 2,
    // Reading: a required key is absent. The path is the enclosing object's.
    DKCodingKeyNotFoundError = 3,
    // Reading: the value has the right JSON type but not a valid content (an
    // unknown stored name, a number out of range, bytes that are not JSON).
    DKCodingDataCorruptedError = 4,
    // Writing: a value JSON cannot represent (a non-finite number, text that is
    // not UTF-8).
    DKCodingInvalidValueError = 5,
};

namespace dk {

// One step of a coding path: an object key, or an array position.
struct DK_FOUNDATION_EXPORT CodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    static CodingKey key(std::string name) { return CodingKey{std::move(name), std::nullopt}; }
    static CodingKey index(int position) { return CodingKey{"Index " + std::to_string(position), position}; }
    bool operator==(const CodingKey&) const = default;
};

using CodingPath = std::vector<CodingKey>;

// "groups[0].layers[2].fill"; the empty string for the top level.
DK_FOUNDATION_EXPORT std::string describeCodingPath(const CodingPath& path);

DK_FOUNDATION_EXPORT DKError makeCodingError(DKCodingErrorCode code, CodingPath path, std::string debugDescription);

// The kind of a coding error, or none for an error of another domain.
DK_FOUNDATION_EXPORT std::optional<DKCodingErrorCode> codingErrorCode(const DKError& error);
// Empty for errors of other domains.
DK_FOUNDATION_EXPORT CodingPath codingPath(const DKError& error);
DK_FOUNDATION_EXPORT std::string codingDebugDescription(const DKError& error);

} // namespace dk
