#pragma once

// Paints a linear or two-circle radial gradient through coverage spans onto
// 32-bit premultiplied pixels (alpha in the high byte of the native-endian
// word) with source-over, giving the bytes Cairo's own gradients give up to
// rounding: the gradient is evaluated at each device pixel's centre in 1/65536
// of its length, its colour interpolated between the stops in straight colour
// and then premultiplied, the end colours carried outwards. Cairo takes about
// 5 ns a pixel for a linear gradient and 15 for a radial one; a large painting
// here reads each pixel's colour from a table of every parameter, and takes
// under a third of that.

#include <GXGraphics/GXGeometry.h>

#include "raster/CoverageRasterizer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace gxraster {

// A stop: where it lies (0 to 1, never before the previous stop) and its
// straight red, green, blue and alpha (0 to 1).
struct GradientStop {
    double location = 0;
    std::array<double, 4> color{0, 0, 0, 0};
};

// The colour of a gradient at a parameter, as premultiplied words. Parameters
// are in 1/65536 (Cairo's fixed point) and held within -1...65536: below 0 the
// colour before the first stop, from 65536 on that after the last.
class GradientColors {
public:
    // At least one stop, in order of location.
    explicit GradientColors(const std::vector<GradientStop>& stops);

    // Beyond every parameter: where a radial gradient has none, and is clear.
    static constexpr int32_t kNoParameter = 65537;

    // The colours at count parameters. Within a row the parameter mostly
    // moves little, so the colours between the two stops around the last one
    // asked for are kept ready.
    void colorsAt(const int32_t* parameters, int count, uint32_t* out);
    // The colour at every parameter, for kNoParameter too: table()[parameter + 1].
    // Made on first use, at the cost of painting 65,539 pixels; a large
    // painting then takes a pixel's colour with one read.
    const uint32_t* table();

private:
    struct Stop {
        int64_t x;
        // Channels from 0 to 255, as 16-bit values divided by 257.
        float alpha, red, green, blue;
    };
    // Makes the interpolation between the stops around the parameter ready.
    void select(int64_t parameter);
    // The colours at parameters all within the selected stops.
    void interpolate(const int32_t* parameters, int count, uint32_t* out) const;

    // Stops with one more of the first colour before and of the last after,
    // at the ends of the parameter's range.
    std::vector<Stop> stops_;
    int64_t left_ = 0, right_ = 0;
    float alphaSlope_ = 0, alphaBase_ = 0;
    // Straight colour from 0 to 1 as a line in the parameter, per channel.
    std::array<float, 3> slope_{}, base_{};
    std::vector<uint32_t> table_;
};

// Parameter 0 at start, 1 at end, constant across the line between them.
struct LinearGradient {
    GXPoint start, end;
};

// The circles from (startCenter, startRadius) at 0 to (endCenter, endRadius)
// at 1 and beyond; a point takes the largest parameter of a circle through it
// with a radius of at least 0, and none when no circle passes through it.
struct RadialGradient {
    GXPoint startCenter;
    double startRadius = 0;
    GXPoint endCenter;
    double endRadius = 0;
};

class GradientSpanPainter final : public CoverageSink {
public:
    // Device pixel (x, y) is the word at pixels + (y + offsetY) * bytesPerRow +
    // (x + offsetX) * 4; deviceToGradient maps device space into the space the
    // gradient's points are in; alpha (0 to 255) scales the whole gradient;
    // area is about how many pixels the painting will reach.
    GradientSpanPainter(uint8_t* pixels, size_t bytesPerRow, int offsetX, int offsetY,
                        std::variant<LinearGradient, RadialGradient> shape, const std::vector<GradientStop>& stops,
                        const GXAffineTransform& deviceToGradient, uint32_t alpha, double area);

    // Whether the shape has a parameter anywhere: a line of some length, or
    // circles that are not one and the same.
    static bool isDrawable(const std::variant<LinearGradient, RadialGradient>& shape);

    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override;

private:
    // The gradient's parameter for count pixels from device pixel (x, y) on
    // to the right.
    void parametersOf(int x, int y, int count, int32_t* out) const;

    uint8_t* pixels_;
    size_t bytesPerRow_;
    int offsetX_, offsetY_;
    std::variant<LinearGradient, RadialGradient> shape_;
    GradientColors colors_;
    GXAffineTransform deviceToGradient_;
    uint32_t alpha_;
    // Colours by parameter, when the painting is large enough to be worth one.
    const uint32_t* table_ = nullptr;
    // Whether the steps built for 256-bit vectors paint, decided once for the painting.
    bool eightLanes_ = false;
    // Whether the parameter is the same all along a row, as it is for a gradient from
    // top to bottom drawn upright: a chunk of a row is then painted in one colour.
    bool uniformRows_ = false;
};

} // namespace gxraster
