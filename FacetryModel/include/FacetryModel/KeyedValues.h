#pragma once

// A point and a size written as keyed JSON objects ({"x", "y"} and
// {"width", "height"}); reading requires both members as numbers.

#include <FacetryModel/FacetryModelExport.h>

#include <cstddef>
#include <functional>

#include <DKFoundation/DKJSONCoding.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT KeyedPoint {
    double x = 0;
    double y = 0;

    static KeyedPoint decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const KeyedPoint&) const = default;
};

struct FACETRY_MODEL_EXPORT KeyedSize {
    double width = 0;
    double height = 0;

    static KeyedSize decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const KeyedSize&) const = default;
};

namespace detail {
// Feeds the first field and then the second into one hash.
FACETRY_MODEL_EXPORT size_t hashPair(double first, double second);
}

} // namespace facetry

template <>
struct std::hash<facetry::KeyedPoint> {
    size_t operator()(const facetry::KeyedPoint& p) const noexcept { return facetry::detail::hashPair(p.x, p.y); }
};
template <>
struct std::hash<facetry::KeyedSize> {
    size_t operator()(const facetry::KeyedSize& s) const noexcept {
        return facetry::detail::hashPair(s.width, s.height);
    }
};
