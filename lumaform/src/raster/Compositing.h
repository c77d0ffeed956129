#pragma once

// Source-over of premultiplied 8-bit pixels through a coverage mask, in integers:
// the common case of putting a plate or a layer onto the picture, without the
// general machinery of a drawing context.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <GXGraphicsInternal/PixelMath.h>

#include "raster/Pixels.h"

namespace lmf {

class ModeConversion;

// Read-only pixels in the layout of PixelView.
struct SourcePixels {
    const std::uint8_t* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytesPerRow = 0;
    // When given, a fill through the pixels' alpha: row y shows rowColors[y] at
    // each pixel's alpha instead of the pixels' own colours.
    const std::uint32_t* rowColors = nullptr;
    // When given, per source row the first and one past the last column whose
    // pixels are not transparent: the rest of the row is skipped unread.
    const std::uint32_t* spanBegin = nullptr;
    const std::uint32_t* spanEnd = nullptr;
    // When given, every pixel is shown converted (after the row colours).
    const ModeConversion* conversion = nullptr;

    const std::uint32_t* row(std::size_t y) const {
        return reinterpret_cast<const std::uint32_t*>(data + y * bytesPerRow);
    }
};

// One byte of coverage a pixel over the target, with the columns that hold any
// coverage in each row, so the rest is skipped, and a run of them whose coverage is
// full, which is not stored.
struct CoverageMask {
    // Per row: first and one past the last column with coverage (equal when none).
    const std::uint32_t* rowBegin = nullptr;
    const std::uint32_t* rowEnd = nullptr;
    // Per row, a run of columns within the above whose coverage is all full (empty
    // when there is none).
    const std::uint32_t* solidBegin = nullptr;
    const std::uint32_t* solidEnd = nullptr;
    // The bytes of each row outside its full run: from edges + edgeStart[y], those
    // left of the run, then those right of it.
    const std::uint8_t* edges = nullptr;
    const std::size_t* edgeStart = nullptr;

    // Row y's coverage at columns from ..< to (within rowBegin[y] ..< rowEnd[y]),
    // written into `scratch`, as wide as the target, at those columns.
    const std::uint8_t* row(std::size_t y, std::uint8_t* scratch, std::size_t from, std::size_t to) const {
        const std::size_t begin = rowBegin[y], solid = solidBegin[y], solidAfter = solidEnd[y], end = rowEnd[y];
        const std::uint8_t* left = edges + edgeStart[y];
        const std::uint8_t* right = left + (solid - begin);
        auto within = [&](std::size_t a, std::size_t b) { return std::pair(std::max(a, from), std::min(b, to)); };
        if (const auto [a, b] = within(begin, solid); a < b)
            std::copy(left + (a - begin), left + (b - begin), scratch + a);
        if (const auto [a, b] = within(solid, solidAfter); a < b)
            std::fill(scratch + a, scratch + b, std::uint8_t(255));
        if (const auto [a, b] = within(solidAfter, end); a < b)
            std::copy(right + (a - solidAfter), right + (b - solidAfter), scratch + a);
        return scratch;
    }
};

// What a coverage mask reads, filled a row at a time from the top.
class CoverageRows {
public:
    // The next row's coverage, `bytes` indexed by column: covered at begin ..< end, and
    // full at solidBegin ..< solidEnd within that (an empty run when none is full).
    void addRow(const std::uint8_t* bytes, std::uint32_t begin, std::uint32_t solidBegin, std::uint32_t solidEnd,
                std::uint32_t end) {
        rowBegin_.push_back(begin), rowEnd_.push_back(end);
        solidBegin_.push_back(solidBegin), solidEnd_.push_back(solidEnd);
        edgeStart_.push_back(edges_.size());
        edges_.insert(edges_.end(), bytes + begin, bytes + solidBegin);
        edges_.insert(edges_.end(), bytes + solidEnd, bytes + end);
    }
    CoverageMask mask() const {
        return {rowBegin_.data(), rowEnd_.data(), solidBegin_.data(),
                solidEnd_.data(), edges_.data(),  edgeStart_.data()};
    }

private:
    std::vector<std::uint32_t> rowBegin_, rowEnd_, solidBegin_, solidEnd_;
    std::vector<std::uint8_t> edges_;
    std::vector<std::size_t> edgeStart_;
};

// The premultiplied pixel maths, shared with GXGraphics.
using gxpixel::addSaturated;
using gxpixel::multiplyBytes;
using gxpixel::scalePixel;
using gxpixel::sourceOver;

// The colour a source pixel puts down in row y (see SourcePixels::rowColors).
inline std::uint32_t shown(const SourcePixels& source, std::size_t y, std::uint32_t pixel) {
    if (!source.rowColors) return pixel;
    const std::uint32_t alpha = pixel >> 24;
    return alpha == 255 ? source.rowColors[y] : scalePixel(source.rowColors[y], alpha);
}

// The 8-bit strength an opacity composites with: 255 puts the source on unscaled.
std::uint32_t compositingStrength(float opacity);

// The source, whose top left pixel lands at (left, top) of the target, composited
// over the target through the mask with an opacity.
void compositeThroughMask(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                          const CoverageMask& mask, float opacity);

// The same without a mask: the source's own coverage only.
void compositeOver(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                   float opacity);

// The same with plus-lighter: the source, scaled by the opacity, added to the target.
void compositeAdding(const PixelView& target, const SourcePixels& source, std::size_t left, std::size_t top,
                     float opacity);

// One premultiplied colour per row (colors[y] for target row y) over the target,
// through the mask.
void fillRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask);

// The same onto nothing: every pixel of the target is written (transparent where
// the mask has no coverage), so its memory need not be cleared first.
void paintRowsThroughMask(const PixelView& target, const std::uint32_t* colors, const CoverageMask& mask);

// Rows from `row` on of the mask, as a mask of its own whose first row is that one.
inline CoverageMask maskFromRow(const CoverageMask& mask, std::size_t row) {
    return {mask.rowBegin + row, mask.rowEnd + row, mask.solidBegin + row,
            mask.solidEnd + row, mask.edges,        mask.edgeStart + row};
}

// Rows painted through the mask (as paintRowsThroughMask) with the source composited
// over them through the same mask (as compositeThroughMask at the top left corner),
// the result written over the source: `pixels` are the source's, as large as the
// target. The same bytes as painting the rows into a second buffer and compositing
// the source onto it, one row of scratch instead of the second buffer.
void paintRowsUnderThroughMask(const PixelView& pixels, const SourcePixels& source, const std::uint32_t* colors,
                               const CoverageMask& mask, float opacity);

} // namespace lmf
