#pragma once

// Where a layer sits in its group, or a group on the canvas: a translation in
// points and a uniform scale. IconComposition gives it its nested name (see
// IconColor.h for the naming).

#include <FacetryModel/FacetryModelExport.h>

#include <string>

#include <DKFoundation/DKJSONCoding.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT IconPosition {
    struct Vector {
        double dx = 0;
        double dy = 0;
        bool operator==(const Vector& other) const { return dx == other.dx && dy == other.dy; }
    };

    Vector translationInPoints;
    double scale = 1.0;

    IconPosition() = default;
    IconPosition(Vector translation, double scale_) : translationInPoints(translation), scale(scale_) {}

    // No translation, scale 1: the initial position of layers and groups.
    static IconPosition zero() { return {}; }

    // Written as {"translation-in-points": [dx, dy], "scale": s}. Reading also
    // accepts the older "relative-translation" (a fraction of the 1024-point
    // canvas) and "translation" ({"x", "y"}) keys, in that precedence.
    static IconPosition decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const IconPosition& other) const {
        return translationInPoints == other.translationInPoints && scale == other.scale;
    }
    // The compact JSON form.
    std::string description() const;
};

} // namespace facetry
