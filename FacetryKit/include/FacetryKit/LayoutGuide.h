#pragma once

// Layout guides: while members move on the canvas, the alignment lines of what
// moves (left, centre and right; top, middle and bottom of their union) are pulled
// onto the lines of the other layers and of the canvas, and the lines that then
// coincide are shown as thin guides. All distances are in logical points, so they
// do not change with zoom.

#include <FacetryKit/FacetryKitExport.h>
#include <FacetryKit/InterfaceAdditions.h>

#include <GXGraphics/GXGeometry.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT LayoutGuide {
    struct SnapLocation {
        // An x for a vertical line (axis x), a y for a horizontal one (axis y).
        GXFloat location = 0;
        Axis2D axis = Axis2D::x;

        // Numeric equality: 0.0 and -0.0 are one location.
        bool operator==(const SnapLocation&) const = default;
    };

    SnapLocation snapLocation;
    // The drawn segment along the other axis.
    GXFloat min = 0;
    GXFloat max = 0;

    bool operator==(const LayoutGuide&) const = default;

    // A line is pulled onto another within this many points, inclusive.
    static constexpr double snapTolerance = 8.0;
    // Lines nearer than this count as one, for the guides shown.
    static constexpr double coincidenceTolerance = 1.0 / 1024;

    // The correction (dx, dy) that brings the nearest line pair of each axis
    // together, when it lies within the snap tolerance; (0, 0) without moving frames.
    static GXPoint snapOffset(const std::vector<GXRect>& movingFrames, const std::vector<GXRect>& targetFrames);
    // One guide per line of the moving union that coincides with a target's line,
    // spanning both along the other axis; merged.
    static std::vector<LayoutGuide> guides(const std::vector<GXRect>& movingFrames,
                                           const std::vector<GXRect>& targetFrames);
    // One guide per distinct snap location, spanning all of its members.
    static std::vector<LayoutGuide> merged(const std::vector<LayoutGuide>& guides);
    // The guide mapped through a transform; none when the transform turns it off
    // its axis (rotated or skewed).
    static std::optional<LayoutGuide> applying(const LayoutGuide& guide, const GXAffineTransform& transform);

    // For diagnostics: <LayoutGuide at="x=100" range="10...50">.
    std::string description() const;

    // The rectangle a guide is drawn in: its segment grown by `outset` points on
    // every side (a white 1-point outset under a half-point one in the selection colour).
    GXRect drawnRect(GXFloat outset) const;
};

struct FACETRY_KIT_EXPORT LayoutGuideSnapLocationHash {
    std::size_t operator()(const LayoutGuide::SnapLocation& location) const;
};

} // namespace facetry
