#pragma once

// The textual form of a property value in descriptions: its compact JSON.
// Descriptions never throw; a value JSON cannot hold (a non-finite number)
// says so instead.

#include <string>

#include <DKFoundation/DKJSONCoding.h>

namespace facetry::detail {

template <typename T>
std::string compactJSONDescription(const T& value) {
    try {
        return dk::jsonText(value);
    } catch (const DKError& error) {
        return "Encoding error: " + error.localizedDescription();
    }
}

} // namespace facetry::detail
