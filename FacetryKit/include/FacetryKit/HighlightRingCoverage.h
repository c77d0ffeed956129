#pragma once

// The pixels of a highlight ring: what lies outside a filled outline (non-zero rule),
// farther than `clearance` from its edge and no farther than `clearance + thickness`,
// as a round-joined pen of that reach would cover it, with flat ends on open
// subpaths. Worked out from the distances to the outline's edges near them only, so
// a ring costs about as much as its own pixels, not as the outline's area or its
// number of curves, and a ring moved by part of a pixel is cheap to make again.

#include <FacetryKit/FacetryKitExport.h>

#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace facetry {

struct HighlightRingCoverage {
    int width = 0, height = 0;
    // One byte per pixel, row by row: 255 where the ring covers the whole pixel.
    std::vector<std::uint8_t> coverage;
};

// The first of `bytes[from]` to `bytes[end - 1]` that is not zero, else `end`: most of a
// ring's picture is empty, and is passed over eight bytes at a time.
inline int firstNonZero(const std::uint8_t* bytes, int from, int end) {
    while (from + 8 <= end) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes + from, sizeof eight);
        if (eight != 0) break;
        from += 8;
    }
    while (from < end && bytes[from] == 0) ++from;
    return from;
}

// `outline` is in the pixels of the picture, (0, 0) its top-left corner; `clearance`
// and `thickness` are in pixels. Pixels are squares a unit wide, sampled at their
// centres for what lies inside the outline. Non-finite points are left out.
FACETRY_KIT_EXPORT HighlightRingCoverage highlightRingCoverage(const GXPath& outline, int width, int height,
                                                               double clearance, double thickness);

// What places an outline on a ring's picture whose top-left device pixel is (`left`, `top`),
// given what places it in view points at `pixelRatio`. Its origin goes to the nearest quarter
// pixel: an eighth of a pixel off cannot be seen, and a run of nudges along an axis then
// comes back every few presses to places of rings drawn before (moved by whole pixels, a
// ring is the same picture), which can be kept.
FACETRY_KIT_EXPORT GXAffineTransform ringPlacement(const GXAffineTransform& toView, double pixelRatio, int left,
                                                   int top);

} // namespace facetry
