#pragma once

// Points stored as {"x": x, "y": y}, both members required when reading.

#include <DKFoundation/DKJSONCoding.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry::detail {

inline GXPoint decodeKeyedPoint(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    const double x = object.decode<double>("x");
    const double y = object.decode<double>("y");
    return {x, y};
}

inline void encodeKeyedPoint(GXPoint point, dk::Encoder& encoder) {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(point.x, "x");
    object.encode(point.y, "y");
}

} // namespace facetry::detail
