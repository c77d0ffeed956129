/*
 * Puts premultiplied 32-bit pixels, or one colour a row, onto a target, with or without a coverage
 * mask. The compositing functions turn the opacity into a byte, clip the source to the target and
 * narrow each row to the columns that can change. Whole groups of pixels then go through the lane
 * steps, and a one-pixel loop finishes the row from the column where they stopped, so both paths
 * have to give the same bytes or the handover would show. The row painters need no source: one
 * blends onto what is there, another writes the whole row, and the last combines painting and
 * compositing through one line of scratch.
 */
#include "raster/Compositing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "modes/RenderingModes.h"
#include "raster/ChannelLanes.h"
#include "raster/Lanes.h"
#include <GXGraphicsInternal/EightLanes.h>
#include <GXGraphicsInternal/PageMapping.h>

namespace lmf {

std::uint32_t compositingStrength(float opacity) {
    return std::uint32_t(std::lround(std::clamp(opacity, 0.f, 1.f) * 255));
}

namespace {

// How a source's pixels show in a row (see shown()): as they are, through the row's
// colour, or with the row colour and the conversion each where the source has it.
enum class Shown { asIs, inRowColor, asSourceSays };

} // namespace

} // namespace lmf

#define GX_LANE_STEPS "modes/ModeSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>
// These steps take Shown as a template argument and convert pixels through the mode steps, so both
// have to come before this point.
#define GX_LANE_STEPS "raster/CompositeSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace lmf {

namespace {

#if defined(__x86_64__)
// The run of compositeThroughMask eight pixels at a time, for each kind of source;
// returns where it stopped.
[[gnu::target("avx2")]] std::size_t compositeEight(const SourcePixels& source, std::size_t y, const std::uint32_t* in,
                                                   std::uint32_t* out, const std::uint8_t* coverage, std::size_t x,
                                                   std::size_t end, std::uint32_t strength) {
    using lanes::Lanes8;
    // The conversion is tested first because its kind also applies row colours where the source
    // has them; testing rowColors first would drop the conversion of a source that has both.
    if (source.conversion)
        return compositeLanes<Lanes8, Shown::asSourceSays>(source, y, in, out, coverage, x, end, strength);
    return source.rowColors ? compositeLanes<Lanes8, Shown::inRowColor>(source, y, in, out, coverage, x, end, strength)
                            : compositeLanes<Lanes8, Shown::asIs>(source, y, in, out, coverage, x, end, strength);
}
#endif

} // namespace

// The mask is indexed by target row and column, the source's spans and row colours by source row,
// so the two differ by `top` and `left`.
void compositeThroughMask(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                          const CoverageMask& mask, float opacity) {
    const std::uint32_t strength = compositingStrength(opacity);
    if (strength == 0) return;
    // The sizes are unsigned: without the test, a `top` of 10 on a target 8 high would wrap to a
    // huge row count instead of giving 0.
    const std::size_t rows = std::min(source.height, target.height > top ? target.height - top : 0);
    const std::size_t right = std::min(left + source.width, target.width);
    std::vector<std::uint8_t> scratch(target.width);
#if defined(__x86_64__)
    const bool eight = gxpixel::eightLanesInUse();
#endif
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t ty = top + y;
        // The run is where the placed source, the mask's row and the source's span overlap, in
        // target columns. With left 10, source width 24, mask 12 ..< 40 and span 5 ..< 20, it goes
        // from 12 ..< 34 to 15 ..< 30.
        std::size_t begin = std::max<std::size_t>(left, mask.rowBegin[ty]);
        std::size_t end = std::min<std::size_t>(right, mask.rowEnd[ty]);
        if (source.spanBegin) {
            begin = std::max<std::size_t>(begin, left + source.spanBegin[y]);
            end = std::min<std::size_t>(end, left + source.spanEnd[y]);
        }
        if (begin >= end) continue;
        // Only begin ..< end of the scratch is filled for this row; columns beyond may still hold
        // an earlier row's bytes, so the loops must stay within the run.
        const std::uint8_t* coverage = mask.row(ty, scratch.data(), begin, end);
        // Shifted back by `left` so that one x indexes source, target and coverage alike. Since
        // begin is at least `left`, no pixel before the source's row is read.
        const std::uint32_t* in = source.row(y) - left;
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + ty * target.bytesPerRow);
        gxpixel::mapForWriting(out + begin, out + end);
        // The loop once for each kind of source, so the common kinds carry no tests
        // for the others; four pixels at a time where a whole four lie within the run.
        auto run = [&](auto showPixel, auto kind) {
            std::size_t x = begin;
#if defined(__SSE2__)
            // The kind arrives as an integral_constant, so its value can be a template argument
            // even though it is passed to a lambda.
            x = compositeLanes<lanes::Lanes4, decltype(kind)::value>(source, y, in, out, coverage, x, end, strength);
#else
            (void)kind;
#endif
            for (; x < end; ++x) {
                if (in[x] == 0) continue;
                const std::uint32_t pixel = showPixel(in[x]);
                // Coverage and opacity become one multiplier, so the pixel is scaled, and rounded,
                // by it once. At full strength the coverage byte is used as it is.
                const std::uint32_t m = strength == 255 ? coverage[x] : multiplyBytes(coverage[x], strength);
                if (m == 0) continue;
                out[x] = sourceOver(m == 255 ? pixel : scalePixel(pixel, m), out[x]);
            }
        };
#if defined(__x86_64__)
        // Has to run before the calls below, which start from the moved begin. For 3 ..< 18 the
        // eights stop at 11, the fours at 15, and columns 15 to 17 go one at a time.
        if (eight) begin = compositeEight(source, y, in, out, coverage, begin, end, strength);
#endif
        if (source.conversion) {
            auto showPixel = [&](std::uint32_t p) { return (*source.conversion)(shown(source, y, p)); };
            run(showPixel, std::integral_constant<Shown, Shown::asSourceSays>());
        } else if (source.rowColors) {
            const std::uint32_t color = source.rowColors[y];
            // Only the alpha of the source pixel counts here; its colour channels are ignored.
            run([color](std::uint32_t p) { return (p >> 24) == 255 ? color : scalePixel(color, p >> 24); },
                std::integral_constant<Shown, Shown::inRowColor>());
        } else {
            run([](std::uint32_t p) { return p; }, std::integral_constant<Shown, Shown::asIs>());
        }
    }
}

namespace {

enum class Put { over, adding };

// Each source pixel shown, scaled by the opacity and put onto the target pixel.
template <Put put>
void compositeWithoutMask(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                          float opacity) {
    const std::uint32_t strength = compositingStrength(opacity);
    if (strength == 0) return;
    const std::size_t rows = std::min(source.height, target.height > top ? target.height - top : 0);
    const std::size_t columns = std::min(source.width, target.width > left ? target.width - left : 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint32_t* in = source.row(y);
        // Unlike in compositeThroughMask, the target pointer is moved on by `left`, so x is a
        // source column here and the spans apply without a shift.
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + (top + y) * target.bytesPerRow) + left;
        const std::size_t begin = source.spanBegin ? source.spanBegin[y] : 0;
        // The span may reach past the part of the source that lies on the target, so its end is
        // cut to `columns`. When begin is not before end, neither loop runs.
        const std::size_t end = source.spanEnd ? std::min<std::size_t>(columns, source.spanEnd[y]) : columns;
        if (begin < end) gxpixel::mapForWriting(out + begin, out + end);
        auto showPixel = [&](std::uint32_t p) {
            const std::uint32_t pixel = shown(source, y, p);
            return source.conversion ? (*source.conversion)(pixel) : pixel;
        };
        std::size_t x = begin;
#if defined(__SSE2__)
        using lanes::Lanes4;
        const Lanes4::Ints strengths = Lanes4::splat8(char(strength));
        const Lanes4::Ints colors = Lanes4::splat32(source.rowColors ? std::int32_t(source.rowColors[y]) : 0);
        for (; x + 4 <= end; x += 4) {
            Lanes4::Ints pixels = Lanes4::load(in + x);
            if (Lanes4::allZero(pixels)) continue;
            pixels = shownLanes<Lanes4, Shown::asSourceSays>(source, colors, pixels);
            // The opacity comes after row colours and conversion, so a conversion sees the source
            // at full strength; the one-pixel loop below keeps the same order.
            if (strength != 255) pixels = lanes::scale<Lanes4>(pixels, strengths);
            const Lanes4::Ints under = Lanes4::load(out + x);
            // Over or onto nothing, or opaque over anything, the source is the result.
            if (Lanes4::allZero(under) || (put == Put::over && lanes::allOpaque<Lanes4>(pixels))) {
                Lanes4::store(out + x, pixels);
                continue;
            }
            Lanes4::store(out + x,
                          put == Put::over ? lanes::over<Lanes4>(pixels, under) : Lanes4::addSaturated8(pixels, under));
        }
#endif
        for (; x < end; ++x) {
            if (in[x] == 0) continue;
            const std::uint32_t pixel = showPixel(in[x]);
            const std::uint32_t scaled = strength == 255 ? pixel : scalePixel(pixel, strength);
            // Adding holds a channel at its limit: 200 onto 100 gives 255, not a wrapped 44.
            out[x] = put == Put::over ? sourceOver(scaled, out[x]) : addSaturated(scaled, out[x]);
        }
    }
}

} // namespace

void compositeOver(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                   float opacity) {
    compositeWithoutMask<Put::over>(target, source, left, top, opacity);
}

void compositeAdding(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                     float opacity) {
    compositeWithoutMask<Put::adding>(target, source, left, top, opacity);
}

// Needs a colour and a mask row for each target row, and mask columns within the target's width,
// as the scratch is only that wide and the spans are not clamped here.
void fillRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask) {
    std::vector<std::uint8_t> scratch(target.width);
    for (std::size_t y = 0; y < target.height; ++y) {
        const std::uint32_t color = colors[y];
        if (color == 0) continue;
        const std::uint8_t* coverage = mask.row(y, scratch.data(), mask.rowBegin[y], mask.rowEnd[y]);
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + y * target.bytesPerRow);
        for (std::size_t x = mask.rowBegin[y], end = mask.rowEnd[y]; x < end; ++x) {
            const std::uint32_t m = coverage[x];
            if (m == 0) continue;
            const std::uint32_t pixel = m == 255 ? color : scalePixel(color, m);
            // Over an empty pixel the source is the result, so the blend is skipped.
            out[x] = out[x] == 0 ? pixel : sourceOver(pixel, out[x]);
        }
    }
}

void paintRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask) {
    std::vector<std::uint8_t> scratch(target.width);
    for (std::size_t y = 0; y < target.height; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(target.data + y * target.bytesPerRow);
        // Clamped so that begin <= end <= width whatever the mask's row says. A row without
        // coverage, say 4 ..< 4 in a width of 10, is then cleared by the two fills as 0 ..< 4 and
        // 4 ..< 10.
        const std::size_t begin = std::min<std::size_t>(mask.rowBegin[y], target.width);
        const std::size_t end = std::clamp<std::size_t>(mask.rowEnd[y], begin, target.width);
        std::fill(out, out + begin, 0u);
        std::fill(out + end, out + target.width, 0u);
        const std::uint32_t color = colors[y];
        const std::uint8_t* coverage = mask.row(y, scratch.data(), begin, end);
        // Writes without reading the target, whose old contents may be anything; a coverage of 0
        // must therefore be stored too, not skipped.
        auto edge = [&](std::size_t from, std::size_t to) {
            for (std::size_t x = from; x < to; ++x) {
                const std::uint32_t m = coverage[x];
                out[x] = m == 255 ? color : scalePixel(color, m);
            }
        };
        // The full run splits the row in three. With 4 ..< 9 covered and 6 ..< 8 full, the edges
        // are 4 ..< 6 and 8 ..< 9; an empty run at 6 leaves 4 ..< 6 and 6 ..< 9 to the edges.
        const std::size_t solidBegin = std::clamp<std::size_t>(mask.solidBegin[y], begin, end);
        const std::size_t solidEnd = std::clamp<std::size_t>(mask.solidEnd[y], solidBegin, end);
        edge(begin, solidBegin);
        std::fill(out + solidBegin, out + solidEnd, color);
        edge(solidEnd, end);
    }
}

void paintRowsUnderThroughMask(const PixelView& pixels, const SourcePixels& source, const std::uint32_t* colors,
                               const CoverageMask& mask, float opacity) {
    // The source's pixels are the ones being overwritten, so painting straight into them would
    // destroy the row before it is composited.
    std::vector<std::uint32_t> line(pixels.width);
    const PixelView lineView(reinterpret_cast<std::uint8_t*>(line.data()), pixels.width, 1, pixels.width * 4);
    for (std::size_t y = 0; y < pixels.height; ++y) {
        const CoverageMask rowMask = maskFromRow(mask, y);
        const PixelView row = pixels.area(0, y, pixels.width, 1);
        // A row the source leaves clear shows the painted row alone.
        if (source.spanBegin && source.spanBegin[y] >= source.spanEnd[y]) {
            // Painting in place is possible here because nothing of the source's row is needed.
            paintRowsThroughMask(row, colors + y, rowMask);
            continue;
        }
        SourcePixels sourceRow = source;
        // The calls below see a picture one row high and index it from 0, so each per-row pointer
        // is moved on to row y; the width and conversion carry over from the copy.
        sourceRow.data = source.data + y * source.bytesPerRow;
        sourceRow.height = 1;
        if (source.rowColors) sourceRow.rowColors = source.rowColors + y;
        if (source.spanBegin) sourceRow.spanBegin = source.spanBegin + y, sourceRow.spanEnd = source.spanEnd + y;
        // Writes the whole line, so nothing of the previous row is left in it.
        paintRowsThroughMask(lineView, colors + y, rowMask);
        compositeThroughMask(lineView, sourceRow, 0, 0, rowMask, opacity);
        // Copied back only once the source's row has been read. At a strength of 0 the compositing
        // returns early and the painted row alone lands here.
        std::copy(line.begin(), line.end(), reinterpret_cast<std::uint32_t*>(row.data));
    }
}

} // namespace lmf
