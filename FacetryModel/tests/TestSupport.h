#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <DKFoundation/DKCodingError.h>
#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONCoding.h>

#include <FacetryModel/SpecializationSlot.h>

namespace facetry {
// Readable failure messages for the model's enumerations and slots.
template <typename T>
requires requires(const T& value) { value.rawValue(); }
std::ostream& operator<<(std::ostream& out, const T& value) { return out << value.rawValue(); }
inline std::ostream& operator<<(std::ostream& out, const SpecializationSlot& slot) { return out << slot.description(); }
} // namespace facetry

namespace facetry::testing {

// The DKError a call throws, or none when it returns normally.
inline std::optional<DKError> thrownError(const std::function<void()>& call) {
    try {
        call();
    } catch (const DKError& error) {
        return error;
    }
    return std::nullopt;
}

// Compact JSON text of a value written through our encoder.
template <typename T>
std::string encodedText(const T& value) {
    return dk::jsonText(value);
}

template <typename T>
T decodedFrom(std::string_view text) {
    return dk::decodeJSONData<T>(text);
}

// A file of the shared test fixtures (tests/fixtures).
inline std::string fixturePath(const std::string& name) { return std::string(FACETRY_FIXTURES_DIR) + "/" + name; }

inline std::optional<DKCodingErrorCode> codingErrorOf(const std::function<void()>& call) {
    auto error = thrownError(call);
    if (!error) return std::nullopt;
    return dk::codingErrorCode(*error);
}

} // namespace facetry::testing
