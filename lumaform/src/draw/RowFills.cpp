/*
 * Works out the colours of a run of picture rows for a fill laid over a box, without drawing
 * anything. A solid fill repeats one word; a gradient has its ends carried from the box through
 * the canvas mapping into picture rows, and is then sampled row by row.
 */
#include "draw/RowFills.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "draw/Fills.h"
#include "raster/Pixels.h"

namespace lmf {

namespace {

// A word of the layout of PixelView.
std::uint32_t premultipliedWord(const std::array<double, 4>& straight) {
    // Alpha is clamped first because it multiplies every channel; blue takes the lowest byte and
    // alpha the highest.
    const float a = float(std::clamp(straight[3], 0.0, 1.0));
    auto channel = [a](double value) { return std::uint32_t(toByte(float(std::clamp(value, 0.0, 1.0)) * a)); };
    return channel(straight[2]) | channel(straight[1]) << 8 | channel(straight[0]) << 16 |
           std::uint32_t(toByte(a)) << 24;
}

} // namespace

std::optional<std::vector<std::uint32_t>> rowColors(const Icon::Fill& fill, const GXRect& box,
                                                    const CanvasMapping& mapping, std::size_t firstRow,
                                                    std::size_t count, double dimming) {
    const FillStops stops = fillStops(fill, dimming);
    const auto start = displayP3Components(stops.start), end = displayP3Components(stops.end);
    std::vector<std::uint32_t> colors(count, premultipliedWord(start));
    if (stops.solid) return colors;
    const Icon::GradientPlacement placement = fillPlacement(fill);
    // A box of no width puts both ends at the same x whatever the placement says, so such a
    // gradient still counts as running by rows.
    if (placement.start.x != placement.end.x && box.size.width != 0) return std::nullopt;
    // The gradient's ends in picture rows.
    const double top = mapping.offsetY + (box.origin.y + placement.start.y * box.size.height) * mapping.scale;
    // With offsetY 10, scale 2 and a box at y 5 of height 20, a placement from 0 to 1 runs from
    // row 20 to row 60.
    const double bottom = mapping.offsetY + (box.origin.y + placement.end.y * box.size.height) * mapping.scale;
    // A box of no height ends here too, since its two ends fall on the same row.
    if (!(bottom != top) || !std::isfinite(top) || !std::isfinite(bottom)) return std::nullopt;
    // Rows are counted from the picture's top, not the run's, so a row's colour does not depend on
    // firstRow.
    for (std::size_t i = 0; i < count; ++i) {
        // Straight colours mixed at the row's centre, then premultiplied; the ends
        // extend beyond the gradient.
        const double t = std::clamp((double(firstRow + i) + 0.5 - top) / (bottom - top), 0.0, 1.0);
        std::array<double, 4> mixed;
        for (std::size_t c = 0; c < 4; ++c) mixed[c] = start[c] + (end[c] - start[c]) * t;
        colors[i] = premultipliedWord(mixed);
    }
    return colors;
}

} // namespace lmf
