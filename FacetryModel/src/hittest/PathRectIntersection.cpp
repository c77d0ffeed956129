/*
 * Tests whether a rectangle meets the area of a path. It first asks the path itself about the
 * rectangle's corners, then flattens the path to polylines and looks for a vertex inside the
 * rectangle or an edge that crosses one of its sides. Borders count as part of the rectangle, so
 * an outline that only touches it is a hit.
 */
#include "PathRectIntersection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace facetry {

namespace {

// Each curve becomes this many chords: far below a pixel for icon-sized outlines.
constexpr int curveSegments = 32;

using Polyline = std::vector<GXPoint>;

GXPoint lerp(GXPoint a, GXPoint b, double t) { return GXPoint(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); }

// Every subpath as a closed polyline.
std::vector<Polyline> flattened(const GXPath& path) {
    std::vector<Polyline> polylines;
    // The end of the previous element, where the next curve starts. It must be updated only after
    // the element has been flattened.
    GXPoint current(0, 0);
    for (const auto& element : path.elements()) {
        switch (element.type) {
        case GXPathElementType::moveToPoint: polylines.push_back({element.points[0]}); break;
        case GXPathElementType::addLineToPoint:
            if (polylines.empty()) polylines.push_back({current});
            polylines.back().push_back(element.points[0]);
            break;
        case GXPathElementType::addQuadCurveToPoint:
        case GXPathElementType::addCurveToPoint: {
            if (polylines.empty()) polylines.push_back({current});
            const bool cubic = element.type == GXPathElementType::addCurveToPoint;
            const GXPoint c1 = element.points[0], c2 = cubic ? element.points[1] : element.points[0];
            const GXPoint end = element.endPoint();
            // Starts at 1 because the curve's start is already in the polyline; i = 32 gives t =
            // 1, the end point.
            for (int i = 1; i <= curveSegments; ++i) {
                const double t = double(i) / curveSegments;
                if (cubic) {
                    // Repeated interpolation between the control points gives the point on the
                    // curve at t, with one round fewer for a quadratic curve.
                    const GXPoint a = lerp(current, c1, t), b = lerp(c1, c2, t), c = lerp(c2, end, t);
                    polylines.back().push_back(lerp(lerp(a, b, t), lerp(b, c, t), t));
                } else {
                    polylines.back().push_back(lerp(lerp(current, c1, t), lerp(c1, end, t), t));
                }
            }
            break;
        }
        case GXPathElementType::closeSubpath:
            // The closing edge; what follows without a move goes on from the start.
            if (!polylines.empty()) polylines.back().push_back(polylines.back().front());
            break;
        }
        if (element.type == GXPathElementType::closeSubpath) {
            current = polylines.back().front();
        } else {
            current = element.endPoint();
        }
    }
    return polylines;
}

// The sign tells on which side of the line from o to a the point b lies; 0 means on the line.
double cross(GXPoint o, GXPoint a, GXPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool segmentsCross(GXPoint p1, GXPoint p2, GXPoint q1, GXPoint q2) {
    const double d1 = cross(q1, q2, p1), d2 = cross(q1, q2, p2), d3 = cross(p1, p2, q1), d4 = cross(p1, p2, q2);
    // Each segment's ends must lie on different sides of the other, or on it. The overlap of the
    // bounds is needed for segments on one line: (0, 0) to (1, 0) and (2, 0) to (3, 0) give four
    // zeros but don't meet.
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0) &&
           std::min(p1.x, p2.x) <= std::max(q1.x, q2.x) && std::min(q1.x, q2.x) <= std::max(p1.x, p2.x) &&
           std::min(p1.y, p2.y) <= std::max(q1.y, q2.y) && std::min(q1.y, q2.y) <= std::max(p1.y, p2.y);
}

bool rectContains(const GXRect& rect, GXPoint p) {
    return p.x >= rect.minX() && p.x <= rect.maxX() && p.y >= rect.minY() && p.y <= rect.maxY();
}

} // namespace

bool pathIntersectsRect(const GXPath& path, const GXRect& rect) {
    if (!(std::isfinite(rect.minX()) && std::isfinite(rect.minY()) && std::isfinite(rect.maxX()) &&
          std::isfinite(rect.maxY()))) {
        return false;
    }
    // Listed in order around the rectangle, so that each corner and the next one form a side.
    const std::array<GXPoint, 4> corners{GXPoint(rect.minX(), rect.minY()), GXPoint(rect.maxX(), rect.minY()),
                                         GXPoint(rect.maxX(), rect.maxY()), GXPoint(rect.minX(), rect.maxY())};
    // The rectangle lies (partly) inside the area...
    for (const auto& corner : corners) {
        if (path.containsPoint(corner, GXPathFillRule::winding)) return true;
    }
    // ...or the outline enters the rectangle.
    for (const auto& polyline : flattened(path)) {
        for (size_t i = 0; i < polyline.size(); ++i) {
            // Finds a path that lies wholly inside the rectangle, where no corner is in the path
            // and no edges cross.
            if (rectContains(rect, polyline[i])) return true;
            if (i == 0) continue;
            for (size_t k = 0; k < 4; ++k) {
                // Still needed when a long edge passes through the rectangle with both its ends
                // outside.
                if (segmentsCross(polyline[i - 1], polyline[i], corners[k], corners[(k + 1) % 4])) return true;
            }
        }
    }
    return false;
}

} // namespace facetry
