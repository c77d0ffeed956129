/*
 * Paints a plate's fill as one premultiplied colour for each picture row, put on through the
 * coverage mask in a single call. The end colours and placement come from the same functions
 * paintFill() uses, so both routes start from the same fill. The test for a colour that changes
 * along a row comes before any pixel is written, which leaves the picture untouched for the
 * caller's other route.
 */
#include "draw/PlateFill.h"

#include <algorithm>
#include <array>
#include <vector>

#include "draw/Fills.h"

namespace lmf {

namespace {

std::uint32_t premultipliedWord(const std::array<double, 4>& straight) {
    const float a = float(std::clamp(straight[3], 0.0, 1.0));
    auto channel = [a](double value) { return std::uint32_t(toByte(float(std::clamp(value, 0.0, 1.0)) * a)); };
    return channel(straight[2]) | channel(straight[1]) << 8 | channel(straight[0]) << 16 |
           std::uint32_t(toByte(a)) << 24;
}

} // namespace

bool fillPlateByRows(const PixelView& picture, const CoverageMask& plate, const CanvasMapping& mapping,
                     const Icon::Fill& fill, double dimming) {
    const FillStops stops = fillStops(fill, dimming);
    const auto start = displayP3Components(stops.start), end = displayP3Components(stops.end);
    // Final for a solid fill; a gradient overwrites every row below.
    std::vector<std::uint32_t> colors(picture.height, premultipliedWord(start));
    if (!stops.solid) {
        const Icon::GradientPlacement placement = fillPlacement(fill);
        // The gradient's ends in picture rows; the plate's box is the canvas.
        const double top = mapping.offsetY + placement.start.y * mapping.canvasSize.height * mapping.scale;
        const double bottom = mapping.offsetY + placement.end.y * mapping.canvasSize.height * mapping.scale;
        // Equal ends would divide by zero below. A bottom above the top is fine: both differences
        // change sign and t still runs from start to end.
        if (placement.start.x != placement.end.x || !(bottom != top)) return false;
        // A gradient from row 0 to row 4 gives its four rows t 0.125, 0.375, 0.625 and 0.875.
        for (std::size_t y = 0; y < picture.height; ++y) {
            // Straight colours mixed at the row's centre, then premultiplied; the
            // ends extend beyond the gradient.
            const double t = std::clamp((double(y) + 0.5 - top) / (bottom - top), 0.0, 1.0);
            std::array<double, 4> mixed;
            for (std::size_t c = 0; c < 4; ++c) mixed[c] = start[c] + (end[c] - start[c]) * t;
            colors[y] = premultipliedWord(mixed);
        }
    }
    fillRowsThroughMask(picture, colors.data(), plate);
    return true;
}

} // namespace lmf
