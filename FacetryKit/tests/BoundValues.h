#pragma once

// Values held by a test, each reachable through a two-way binding, as a
// control's bindings reach the members they edit.

#include <DKInterface/Binding.h>

#include <vector>

namespace facetry::testing {

template <typename T>
struct BoundValues {
    std::vector<T> values;

    // One binding per value, in order; they read and write `values` in place.
    std::vector<dk::Binding<T>> bindings() {
        std::vector<dk::Binding<T>> list;
        for (std::size_t i = 0; i < values.size(); ++i) {
            list.emplace_back([this, i] { return values[i]; }, [this, i](T value) { values[i] = std::move(value); });
        }
        return list;
    }
};

} // namespace facetry::testing
