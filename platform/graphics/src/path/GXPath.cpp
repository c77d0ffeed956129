/*
 * Answers questions about a finished path and derives new paths from it. The element list is held
 * through a shared pointer to const, so deriving builds another list or returns the same path and
 * never edits this one. Bounds come from a single pass that tracks the current point where curves
 * need it. Dashing and stroking first flatten to polylines, while transforming and mutable copies
 * replay the elements through GXMutablePath.
 */
#include <GXGraphics/GXPath.h>

#include "Polyline.h"

#include <algorithm>
#include <cmath>

int GXPathElement::pointCount() const {
    switch (type) {
    case GXPathElementType::moveToPoint:
    case GXPathElementType::addLineToPoint: return 1;
    case GXPathElementType::addQuadCurveToPoint: return 2;
    case GXPathElementType::addCurveToPoint: return 3;
    case GXPathElementType::closeSubpath: return 0;
    }
    // Reached only if type holds a value outside the enumerators.
    return 0;
}

// Only the points the type uses are compared, so leftover values in unused slots cannot make equal
// elements differ.
bool GXPathElement::operator==(const GXPathElement& other) const {
    if (type != other.type) return false;
    for (int i = 0; i < pointCount(); ++i) {
        if (points[i] != other.points[i]) return false;
    }
    return true;
}

namespace {

// One list shared by all default-constructed paths, so elements_ can be dereferenced without a
// null check. Being a local static, it is ready even for paths built during static initialization.
const std::shared_ptr<const std::vector<GXPathElement>>& emptyElements() {
    static const auto empty = std::make_shared<const std::vector<GXPathElement>>();
    return empty;
}

// Grows a box by points; starts as no box at all.
struct BoxBuilder {
    // Inverted infinities make the first point set all four sides. With no points x0 stays above
    // x1 and rect() gives the null rectangle, whereas a single point gives one of zero size.
    GXFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(GXPoint p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    GXRect rect() const { return x0 > x1 ? GXRect::null() : GXRect(x0, y0, x1 - x0, y1 - y0); }
};

// Parameters in (0, 1) where one coordinate of a quadratic curve has an extremum.
void quadExtrema(GXFloat a, GXFloat b, GXFloat c, std::vector<GXFloat>& ts) {
    // The derivative is zero at t = (a - b) / (a - 2b + c). Values 0, 10, 0 give -10 / -20 = 0.5.
    // A zero denominator means the coordinate changes linearly and has no turning point inside.
    const GXFloat denom = a - 2 * b + c;
    if (denom != 0) {
        const GXFloat t = (a - b) / denom;
        if (t > 0 && t < 1) ts.push_back(t);
    }
}

// Parameters in (0, 1) where one coordinate of a cubic curve has an extremum: the
// roots of its derivative, a quadratic.
void cubicExtrema(GXFloat p0, GXFloat p1, GXFloat p2, GXFloat p3, std::vector<GXFloat>& ts) {
    // These are the coefficients of a·t² + b·t + c, the derivative divided by 3, which has the
    // same roots.
    const GXFloat a = -p0 + 3 * p1 - 3 * p2 + p3;
    const GXFloat b = 2 * (p0 - 2 * p1 + p2);
    const GXFloat c = p1 - p0;
    auto keep = [&](GXFloat t) {
        if (t > 0 && t < 1) ts.push_back(t);
    };
    const GXFloat scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
    if (scale == 0) return;
    // With a negligible next to the other coefficients, dividing by 2a would be unstable, so the
    // equation is solved as linear. Values 0, 10, 10, 0 give a = 0, b = -20, c = 10 and t = 0.5.
    if (std::fabs(a) <= 1e-12 * scale) {
        if (b != 0) keep(-c / b);
        return;
    }
    const GXFloat disc = b * b - 4 * a * c;
    // No real root: the coordinate runs one way along the whole curve.
    if (disc < 0) return;
    const GXFloat root = std::sqrt(disc);
    keep((-b + root) / (2 * a));
    keep((-b - root) / (2 * a));
}

GXPoint quadAt(GXPoint p0, GXPoint p1, GXPoint p2, GXFloat t) {
    const GXFloat u = 1 - t;
    return p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t);
}

GXPoint cubicAt(GXPoint p0, GXPoint p1, GXPoint p2, GXPoint p3, GXFloat t) {
    const GXFloat u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

} // namespace

GXPath::GXPath() : elements_(emptyElements()) {}

// The pointer must not be null, since the methods dereference it unchecked.
GXPath::GXPath(std::shared_ptr<const std::vector<GXPathElement>> elements) : elements_(std::move(elements)) {}

void GXPath::apply(const std::function<void(const GXPathElement&)>& visit) const {
    for (const GXPathElement& e : *elements_) visit(e);
}

// Found by scanning the whole list. A close moves the point back to the latest move's point; an
// empty path has none.
std::optional<GXPoint> GXPath::currentPoint() const {
    std::optional<GXPoint> current;
    std::optional<GXPoint> start;
    for (const GXPathElement& e : *elements_) {
        if (e.type == GXPathElementType::closeSubpath) {
            if (start) current = start;
            continue;
        }
        if (e.type == GXPathElementType::moveToPoint) start = e.points[0];
        current = e.endPoint();
    }
    return current;
}

// Control points count too, so the box can be larger than the drawn curve; pathBoundingBox() gives
// the tight one.
GXRect GXPath::boundingBox() const {
    BoxBuilder box;
    for (const GXPathElement& e : *elements_) {
        for (int i = 0; i < e.pointCount(); ++i) box.add(e.points[i]);
    }
    return box.rect();
}

GXRect GXPath::pathBoundingBox() const {
    BoxBuilder box;
    GXPoint current;
    GXPoint start;
    std::vector<GXFloat> ts;
    for (const GXPathElement& e : *elements_) {
        const auto& p = e.points;
        switch (e.type) {
        case GXPathElementType::moveToPoint: start = p[0]; break;
        case GXPathElementType::addLineToPoint: break;
        case GXPathElementType::addQuadCurveToPoint:
            ts.clear();
            quadExtrema(current.x, p[0].x, p[1].x, ts);
            quadExtrema(current.y, p[0].y, p[1].y, ts);
            // Extrema of x and y share one list. Each is a point on the curve, so adding it in
            // full cannot make the box too large. For y values 0, 10, 10, 0 the box reaches 7.5,
            // not 10.
            for (GXFloat t : ts) box.add(quadAt(current, p[0], p[1], t));
            break;
        case GXPathElementType::addCurveToPoint:
            ts.clear();
            cubicExtrema(current.x, p[0].x, p[1].x, p[2].x, ts);
            cubicExtrema(current.y, p[0].y, p[1].y, p[2].y, ts);
            for (GXFloat t : ts) box.add(cubicAt(current, p[0], p[1], p[2], t));
            break;
        // The continue applies to the loop: a close has no end point to add, but whatever follows
        // starts from the subpath's start.
        case GXPathElementType::closeSubpath: current = start; continue;
        }
        current = e.endPoint();
        box.add(current);
    }
    return box.rect();
}

GXPath GXPath::transformed(const GXAffineTransform& transform) const {
    GXMutablePath out;
    out.addPath(*this, transform);
    return std::move(out).take();
}

GXPath GXPath::dashedCopy(GXFloat phase, std::span<const GXFloat> lengths, GXFloat tolerance) const {
    const std::vector<GXFloat> pattern = gxpath::normalizedDashPattern(lengths);
    // Without a usable pattern the path comes back as it is, curves included; otherwise the result
    // has only straight lines.
    if (pattern.empty()) return *this;
    return gxpath::pathFromPolylines(gxpath::dashPolylines(gxpath::toPolylines(*this, tolerance), phase, pattern));
}

GXPath GXPath::strokedCopy(const GXStrokeStyle& style, GXFloat tolerance) const {
    // Written as a negation so that a NaN width is rejected along with zero and negative ones.
    if (!(style.lineWidth > 0) || !std::isfinite(style.lineWidth) || isEmpty()) return GXPath();
    std::vector<gxpath::Polyline> lines = gxpath::toPolylines(*this, tolerance);
    const std::vector<GXFloat> pattern = gxpath::normalizedDashPattern(style.dashLengths);
    // Dashing comes before stroking so that each dash gets its own caps. An unusable pattern
    // leaves the lines solid.
    if (!pattern.empty()) lines = gxpath::dashPolylines(lines, style.dashPhase, pattern);
    return gxpath::strokePolylines(lines, style, tolerance);
}

GXMutablePath GXPath::mutableCopy() const {
    GXMutablePath out;
    // Replaying the elements also rebuilds the current point and open-subpath state, which the
    // list alone does not carry, so drawing can go on from the end.
    out.addPath(*this);
    return out;
}

bool GXPath::operator==(const GXPath& other) const {
    // Paths sharing one list are equal without looking at the elements.
    return elements_ == other.elements_ || *elements_ == *other.elements_;
}
