// The outline of the icon plate.
//
// The square plate is a rounded square whose corners blend into the edges without
// a jump in curvature. Each corner is a circular arc of the nominal radius about
// the usual centre, covering only the middle of the quarter turn; on either side a
// cubic transition runs from the arc onto the edge. Three of the transition's
// control points lie on the edge, so its curvature falls to zero where it meets
// the straight line; its inner handle is sized so that the curvature where it
// meets the arc equals the arc's. The corner therefore starts further along the
// edge than a circular one would, while its depth on the diagonal stays that of a
// circular corner of the same radius.

#include <FacetryModel/Platform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <GXGraphics/GXPath.h>

namespace facetry {

namespace {

// The share of each quarter turn given to the two transitions; the arc keeps the rest.
constexpr double cornerSmoothing = 0.6;

struct Cubic {
    GXPoint start, control1, control2, end;
};

// The top-left corner of a square whose corner is at the origin and whose edges
// run along the positive axes, from the left edge to the top edge.
std::array<Cubic, 3> topLeftCorner(double radius) {
    const double beta = cornerSmoothing * std::numbers::pi / 4; // turn taken by each transition
    const double c = radius;                                    // the arc's centre is (c, c)
    // Where the arc ends next to the top edge, and the arc's tangent from there.
    const GXPoint arcEnd(c - radius * std::sin(beta), c - radius * std::cos(beta));
    const double tangentLength = arcEnd.y / std::sin(beta);
    const GXPoint q1(arcEnd.x + tangentLength * std::cos(beta), 0);
    // Curvature at the start of a cubic: (2/3)|d1 x d2| / |d1|^3; equal to 1/radius.
    const double handle = 3 * tangentLength * tangentLength / (2 * radius * std::sin(beta));
    const GXPoint q2(q1.x + handle, 0);
    const double edgeExtent = (1 + cornerSmoothing) * radius;
    const GXPoint q3(std::max(edgeExtent, q2.x), 0);

    auto mirrored = [](GXPoint p) { return GXPoint(p.y, p.x); };
    const Cubic leftTransition{mirrored(q3), mirrored(q2), mirrored(q1), mirrored(arcEnd)};
    const Cubic topTransition{arcEnd, q1, q2, q3};

    // The arc from the left transition to the top one, as one cubic.
    const double sweep = std::numbers::pi / 2 - 2 * beta;
    const double startAngle = std::numbers::pi + beta;
    const double k = 4.0 / 3.0 * std::tan(sweep / 4) * radius;
    const GXPoint arcStart = mirrored(arcEnd);
    const GXPoint startTangent(-std::sin(startAngle), std::cos(startAngle));
    const GXPoint endTangent(-std::sin(startAngle + sweep), std::cos(startAngle + sweep));
    const Cubic arc{arcStart, arcStart + startTangent * k, arcEnd - endTangent * k, arcEnd};

    return {leftTransition, arc, topTransition};
}

GXPath continuousCornerSquare(double side, double radius) {
    radius = std::clamp(radius, 0.0, side / 2 / (1 + cornerSmoothing));
    const auto corner = topLeftCorner(radius);
    const double extent = corner[2].end.x;
    // A quarter turn clockwise (with y down) about the centre of the square.
    const GXAffineTransform quarterTurn(0, 1, -1, 0, side, 0);

    GXMutablePath path;
    path.moveTo(GXPoint(extent, 0));
    GXAffineTransform t = GXAffineTransform::identity();
    for (int side_index = 0; side_index < 4; ++side_index) {
        path.lineTo(GXPoint(side - extent, 0), t);
        t = quarterTurn.concat(t);
        for (const Cubic& cubic : corner) path.curveTo(cubic.control1, cubic.control2, cubic.end, t);
    }
    path.closeSubpath();
    return std::move(path).take();
}

} // namespace

GXPath Platform::chicletBoundingPath() const {
    if (value_ == Wristal) {
        GXMutablePath circle;
        circle.addEllipseInRect(extendedCanvasBounds());
        return std::move(circle).take();
    }
    const double side = logicalCanvasSize().width;
    return continuousCornerSquare(side, cornerRadiusPercentage() * side);
}

} // namespace facetry
