/*
 * Tests whether a point lies in a filled path by flattening the path to polylines and counting,
 * with sign, the edges crossed by a ray towards greater x, with points on the outline counted as
 * inside under either fill rule.
 */
#include <GXGraphics/GXPath.h>

#include "Polyline.h"

#include <algorithm>
#include <cmath>

namespace {

bool onSegment(GXPoint p, GXPoint a, GXPoint b, GXFloat epsilon) {
    const GXPoint ab = b - a;
    const GXPoint ap = p - a;
    const GXFloat lengthSquared = ab.x * ab.x + ab.y * ab.y;
    // A zero-length edge, such as a single-point subpath closing on itself, would divide by zero,
    // so it is measured from a.
    GXFloat t = lengthSquared > 0 ? (ap.x * ab.x + ap.y * ab.y) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    const GXPoint nearest = a + ab * t;
    return std::hypot(p.x - nearest.x, p.y - nearest.y) <= epsilon;
}

} // namespace

bool GXPath::containsPoint(GXPoint point, GXPathFillRule rule, const GXAffineTransform& transform) const {
    const GXPath path = transform.isIdentity() ? *this : transformed(transform);
    const GXRect box = path.boundingBox();
    if (box.isNull() || !std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    // The floor keeps both tolerances above zero when the box has no size.
    const GXFloat extent = std::max({box.width(), box.height(), 1e-12});
    // Curves are measured against chords a ten-thousandth of the path's size away.
    const GXFloat tolerance = extent * 1e-4;
    const GXFloat epsilon = extent * 1e-9;
    int winding = 0;
    for (const gxpath::Polyline& line : gxpath::toPolylines(path, tolerance)) {
        const auto& pts = line.points;
        // Every subpath counts as closed for filling.
        for (size_t i = 0; i < pts.size(); ++i) {
            const GXPoint a = pts[i];
            const GXPoint b = pts[(i + 1) % pts.size()];
            if (onSegment(point, a, b, epsilon)) return true;
            const GXFloat side = (b.x - a.x) * (point.y - a.y) - (point.x - a.x) * (b.y - a.y);
            // Including only the lower y end counts a vertex shared by two rising edges once. For
            // point (1,5), edge (4,0) to (4,10) gives side 30, so winding rises.
            if (a.y <= point.y && b.y > point.y && side > 0) ++winding;
            else if (b.y <= point.y && a.y > point.y && side < 0) --winding;
        }
    }
    // An odd negative winding leaves remainder -1, hence the test against zero.
    return rule == GXPathFillRule::evenOdd ? (winding % 2 != 0) : winding != 0;
}
