#pragma once

// Outlines in device pixels as our own scan converter takes them, and clip
// paths kept in that form beside Cairo's clip, so that drawing straight into
// the pixels honours the same clip: a whole-pixel rectangle bounds the drawing,
// any other path becomes (on first use) a coverage mask the drawing's coverage
// is multiplied with.

#include "raster/CoverageRasterizer.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace gxraster {

// Closed contours (the last point joins the first), device pixels, y down.
using DeviceOutline = std::vector<std::vector<GXPoint>>;

// The box every point of an outline lies in, and whether they are all finite (a few
// enormous ones may count as not).
struct OutlineBounds {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    bool finite = true;
};
OutlineBounds boundsOf(const DeviceOutline& outline);

void addOutline(CoverageRasterizer& rasterizer, const DeviceOutline& outline);
// The same, for a caller that has the outline's bounds at hand.
void addOutline(CoverageRasterizer& rasterizer, const DeviceOutline& outline, const OutlineBounds& bounds);

// A clip's coverage over the pixels it can reach.
struct ClipCoverage {
    PixelBox box;
    std::vector<uint8_t> values; // rows of box's width
    // Per row, the pixels [first, end) that are wholly inside.
    std::vector<std::pair<int, int>> insideRuns;
};

class DeviceClip {
public:
    // bitmap: the device pixels of the whole bitmap, which the clip's coverage is limited to.
    DeviceClip(DeviceOutline outline, GXPathFillRule rule, PixelBox bitmap);

    // Set when the clip is a rectangle with whole-pixel sides (or empty): then
    // it only bounds the drawing.
    const std::optional<PixelBox>& wholePixelBox() const { return wholePixelBox_; }
    // The pixels the clip can leave visible.
    const PixelBox& bounds() const { return bounds_; }
    // Set when the clip is one convex polygon of a few corners (a rectangle
    // turned or skewed, say): drawing is then cut to it as geometry, exactly
    // and without a coverage mask.
    const std::optional<std::vector<GXPoint>>& convexPolygon() const { return convexPolygon_; }
    // Made on first use; a context and its clips serve one thread at a time.
    const ClipCoverage& coverage() const;
    // The path itself: painting the whole clip is filling it.
    const DeviceOutline& outline() const { return outline_; }
    GXPathFillRule rule() const { return rule_; }

private:
    DeviceOutline outline_;
    GXPathFillRule rule_;
    std::optional<PixelBox> wholePixelBox_;
    std::optional<std::vector<GXPoint>> convexPolygon_;
    PixelBox bounds_;
    mutable std::unique_ptr<ClipCoverage> coverage_;
};

PixelBox intersection(const PixelBox& a, const PixelBox& b);

// The part of the outline inside a convex polygon: every contour cut to it, so
// that inside the polygon each point keeps its winding number and outside it
// has none.
DeviceOutline clippedToConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex);
// The same into result, whose contours' memory it takes for its own.
void clipToConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex, DeviceOutline& result);
// Whether clippedToConvex() would give the outline back as it is: every contour has
// two points or more and lies wholly inside.
bool liesWithinConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex);
// The same, answered from the outline's bounds first: a box whose corners lie clearly
// inside needs no look at the points.
bool liesWithinConvex(const DeviceOutline& outline, const std::vector<GXPoint>& convex, const OutlineBounds& bounds);

// Passes spans on to next with their coverage multiplied by the clip's.
class ClippedSink final : public CoverageSink {
public:
    ClippedSink(const ClipCoverage& clip, CoverageSink& next);
    void rows(int firstY, int endY, std::span<const CoverageSpan> spans) override;

private:
    const ClipCoverage& clip_;
    CoverageSink& next_;
    std::vector<uint8_t> products_;
    std::vector<CoverageSpan> spans_;
};

} // namespace gxraster
