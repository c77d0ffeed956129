/*
 * Turns a path into straight-line polylines and turns polylines back into a path. Curves are
 * sampled at evenly spaced parameters, the number of steps coming from a bound on the second
 * derivative. While reading elements, one polyline is built at a time and handed over when a move,
 * a close or the end of the path finishes it.
 */
#include "Polyline.h"

#include <algorithm>
#include <cmath>

namespace gxpath {

namespace {

GXFloat length(GXPoint v) { return std::hypot(v.x, v.y); }

// Uniform steps suffice when their count follows the curve's second derivative:
// a chord over a parameter step h deviates by at most h²·max|B''|/8.
int segmentCount(GXFloat maxSecondDerivative, GXFloat tolerance) {
    if (!(tolerance > 0)) tolerance = 0.05;
    // Solving max/(8n²) <= tolerance for n. A quad (0,0), (50,100), (100,0) has a second
    // derivative of length 400, so tolerance 0.5 gives sqrt(400/4) = 10 steps.
    const GXFloat n = std::ceil(std::sqrt(maxSecondDerivative / (8 * tolerance)));
    // Zero means evenly spaced control points on a line, where one chord is exact. Infinity and
    // NaN also end here, before the cast to int.
    if (!std::isfinite(n) || n < 1) return 1;
    return static_cast<int>(std::min<GXFloat>(n, 10000));
}

} // namespace

void flattenQuad(GXPoint p0, GXPoint p1, GXPoint p2, GXFloat tolerance, std::vector<GXPoint>& out) {
    const GXFloat dd = 2 * length(p0 - p1 * 2 + p2);
    const int n = segmentCount(dd, tolerance);
    for (int i = 1; i < n; ++i) {
        const GXFloat t = GXFloat(i) / n;
        const GXFloat u = 1 - t;
        out.push_back(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
    }
    // The end is appended as given, not evaluated, so the next element starts from exactly this
    // point.
    out.push_back(p2);
}

void flattenCubic(GXPoint p0, GXPoint p1, GXPoint p2, GXPoint p3, GXFloat tolerance, std::vector<GXPoint>& out) {
    // A cubic's second derivative varies linearly along the curve, so its greatest length is at
    // one of the two ends.
    const GXFloat dd = 6 * std::max(length(p0 - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
    const int n = segmentCount(dd, tolerance);
    for (int i = 1; i < n; ++i) {
        const GXFloat t = GXFloat(i) / n;
        const GXFloat u = 1 - t;
        out.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    out.push_back(p3);
}

std::vector<Polyline> toPolylines(const GXPath& path, GXFloat tolerance) {
    std::vector<Polyline> lines;
    Polyline current;
    GXPoint start;
    bool open = false;
    auto finish = [&] {
        if (open) lines.push_back(std::move(current));
        current = Polyline();
        open = false;
    };
    // Drawing after a close without a move starts a new polyline at the closed subpath's start,
    // which is why finish() leaves start alone.
    auto ensureOpen = [&] {
        if (!open) {
            current.points.push_back(start);
            open = true;
        }
    };
    for (const GXPathElement& e : path.elements()) {
        switch (e.type) {
        case GXPathElementType::moveToPoint:
            finish();
            start = e.points[0];
            current.points.push_back(start);
            open = true;
            break;
        case GXPathElementType::addLineToPoint:
            ensureOpen();
            current.points.push_back(e.points[0]);
            current.drawn = true;
            break;
        case GXPathElementType::addQuadCurveToPoint: {
            ensureOpen();
            // Copied, because flattenQuad() grows the same vector and a reference into it could
            // dangle.
            const GXPoint p0 = current.points.back();
            flattenQuad(p0, e.points[0], e.points[1], tolerance, current.points);
            current.drawn = true;
            break;
        }
        case GXPathElementType::addCurveToPoint: {
            ensureOpen();
            const GXPoint p0 = current.points.back();
            flattenCubic(p0, e.points[0], e.points[1], e.points[2], tolerance, current.points);
            current.drawn = true;
            break;
        }
        case GXPathElementType::closeSubpath:
            // A close with nothing open, such as a second one in a row, adds no polyline.
            if (open) {
                current.closed = true;
                finish();
            }
            break;
        }
    }
    finish();
    return lines;
}

void removeDuplicatePoints(Polyline& line) {
    auto& pts = line.points;
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // The closed flag already implies the segment back to the start: (0,0), (10,0), (10,10), (0,0)
    // keeps three points. A polyline whose points are all equal keeps one.
    if (line.closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
}

GXPath pathFromPolylines(const std::vector<Polyline>& lines) {
    GXMutablePath out;
    for (const Polyline& line : lines) {
        // front() needs at least one point.
        if (line.points.empty()) continue;
        out.moveTo(line.points.front());
        for (size_t i = 1; i < line.points.size(); ++i) out.lineTo(line.points[i]);
        // A zero-length drawn subpath keeps its line so that caps still mark it.
        if (line.drawn && line.points.size() == 1) out.lineTo(line.points.front());
        if (line.closed) out.closeSubpath();
    }
    return std::move(out).take();
}

} // namespace gxpath
