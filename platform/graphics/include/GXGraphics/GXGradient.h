#pragma once

// Gradients: colours at locations between 0 and 1. A plain immutable value; a
// context draws it along a line or between two circles (GXContext).

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>

#include <cstdint>
#include <optional>
#include <vector>

// Which side of a gradient keeps its end colour beyond the end points. Without
// an option nothing is drawn there.
enum GXGradientDrawingOptions : uint32_t {
    GXGradientDrawsNone = 0,
    GXGradientDrawsBeforeStartLocation = 1 << 0,
    GXGradientDrawsAfterEndLocation = 1 << 1,
};

class GX_GRAPHICS_EXPORT GXGradient {
public:
    // colors in order; locations one per colour, each in 0...1 (values outside are
    // clamped), or empty to spread the colours evenly from 0 to 1. At least one
    // colour. When a space is given every colour is matched to it first; otherwise
    // each colour keeps its own space. A location count that differs from the colour
    // count is a programming error.
    GXGradient(std::vector<GXColor> colors, std::vector<double> locations = {},
               std::optional<GXColorSpace> space = std::nullopt);

    const std::vector<GXColor>& colors() const { return colors_; }
    const std::vector<double>& locations() const { return locations_; }
    const std::optional<GXColorSpace>& colorSpace() const { return space_; }

private:
    std::vector<GXColor> colors_;
    std::vector<double> locations_;
    std::optional<GXColorSpace> space_;
};
