#include <GXGraphics/GXPath.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace {

constexpr GXFloat twoPi = 2 * std::numbers::pi;

// Distance under which an arc's first point counts as the current point: computed
// arc ends carry rounding noise, and a line of that length would only clutter the
// element list.
bool nearlyEqual(GXPoint a, GXPoint b) {
    const GXFloat scale = std::max({1.0, std::fabs(a.x), std::fabs(a.y)});
    return std::hypot(a.x - b.x, a.y - b.y) <= 1e-9 * scale;
}

// An arc as cubic curves before any transform: its first point, then each curve's
// two controls and end, a quarter turn at most each.
struct ArcCurves {
    GXPoint first;
    std::array<std::array<GXPoint, 3>, 4> curves{};
    int count = 0;

    std::span<const std::array<GXPoint, 3>> drawn() const { return std::span(curves).first(std::size_t(count)); }
};

ArcCurves arcCurves(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat delta) {
    // The point at an angle whose cosine and sine are c and s; each angle's are
    // worked out once, as the end of one arc is the start of the next.
    auto at = [&](GXFloat c, GXFloat s) { return GXPoint(center.x + radius * c, center.y + radius * s); };
    GXFloat cos0 = std::cos(startAngle), sin0 = std::sin(startAngle);
    ArcCurves arc;
    arc.first = at(cos0, sin0);
    if (delta == 0 || !std::isfinite(delta) || radius == 0) return arc;
    // Turns beyond the first only retrace the circle.
    delta = std::clamp(delta, -twoPi, twoPi);
    // Quarter turns at most: the cubic's deviation from the circle stays below
    // 3e-4 of the radius.
    const int count = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-12)));
    const GXFloat step = delta / count;
    const GXFloat k = 4.0 / 3.0 * std::tan(step / 4);
    GXFloat a0 = startAngle;
    for (int i = 0; i < count; ++i) {
        const GXFloat a1 = (i == count - 1) ? startAngle + delta : a0 + step;
        const GXFloat cos1 = std::cos(a1), sin1 = std::sin(a1);
        const GXPoint p0 = at(cos0, sin0);
        const GXPoint p3 = at(cos1, sin1);
        const GXPoint c1(p0.x - k * radius * sin0, p0.y + k * radius * cos0);
        const GXPoint c2(p3.x + k * radius * sin1, p3.y - k * radius * cos1);
        arc.curves[std::size_t(arc.count++)] = {c1, c2, p3};
        a0 = a1;
        cos0 = cos1;
        sin0 = sin1;
    }
    return arc;
}

GXPathElement element(GXPathElementType type, GXPoint p0 = {}, GXPoint p1 = {}, GXPoint p2 = {}) {
    GXPathElement e;
    e.type = type;
    e.points = {p0, p1, p2};
    return e;
}

} // namespace

void GXMutablePath::moveTo(GXPoint p, const GXAffineTransform& t) {
    const GXPoint q = t.apply(p);
    elements_.push_back(element(GXPathElementType::moveToPoint, q));
    current_ = q;
    subpathStart_ = q;
    subpathOpen_ = true;
}

// Opens a subpath before a drawing element; start is the origin mapped by the
// element's transform, used only on an empty path.
void GXMutablePath::ensureStart(GXPoint start) {
    if (subpathOpen_) return;
    const GXPoint q = current_.value_or(start);
    elements_.push_back(element(GXPathElementType::moveToPoint, q));
    current_ = q;
    subpathStart_ = q;
    subpathOpen_ = true;
}

void GXMutablePath::lineTo(GXPoint p, const GXAffineTransform& t) {
    ensureStart(t.apply(GXPoint()));
    const GXPoint q = t.apply(p);
    elements_.push_back(element(GXPathElementType::addLineToPoint, q));
    current_ = q;
}

void GXMutablePath::quadTo(GXPoint control, GXPoint end, const GXAffineTransform& t) {
    ensureStart(t.apply(GXPoint()));
    const GXPoint q = t.apply(end);
    elements_.push_back(element(GXPathElementType::addQuadCurveToPoint, t.apply(control), q));
    current_ = q;
}

void GXMutablePath::curveTo(GXPoint control1, GXPoint control2, GXPoint end, const GXAffineTransform& t) {
    ensureStart(t.apply(GXPoint()));
    const GXPoint q = t.apply(end);
    elements_.push_back(element(GXPathElementType::addCurveToPoint, t.apply(control1), t.apply(control2), q));
    current_ = q;
}

void GXMutablePath::closeSubpath() {
    if (!subpathOpen_) return;
    elements_.push_back(element(GXPathElementType::closeSubpath));
    current_ = subpathStart_;
    subpathOpen_ = false;
}

void GXMutablePath::appendArcCurves(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat delta,
                                    const GXAffineTransform& t) {
    const ArcCurves arc = arcCurves(center, radius, startAngle, delta);
    const GXPoint first = t.apply(arc.first);
    if (!current_) moveTo(first);
    else if (!subpathOpen_ || !nearlyEqual(*current_, first)) lineTo(first);
    for (const auto& [c1, c2, end] : arc.drawn()) curveTo(c1, c2, end, t);
}

void GXMutablePath::addArc(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat endAngle, bool clockwise,
                           const GXAffineTransform& t) {
    const GXFloat diff = endAngle - startAngle;
    GXFloat delta;
    if (std::fabs(diff) >= twoPi) {
        delta = clockwise ? -twoPi : twoPi;
    } else if (diff == 0) {
        delta = 0;
    } else if (!clockwise) {
        delta = diff > 0 ? diff : diff + twoPi;
    } else {
        delta = diff < 0 ? diff : diff - twoPi;
    }
    appendArcCurves(center, radius, startAngle, delta, t);
}

void GXMutablePath::addRelativeArc(GXPoint center, GXFloat radius, GXFloat startAngle, GXFloat delta,
                                   const GXAffineTransform& t) {
    appendArcCurves(center, radius, startAngle, delta, t);
}

void GXMutablePath::addArcToPoint(GXPoint p1, GXPoint p2, GXFloat radius, const GXAffineTransform& t) {
    if (!current_ || !t.isInvertible()) {
        if (current_) lineTo(p1, t);
        else moveTo(p1, t);
        return;
    }
    // The geometry is worked out before the transform, where the radius means what it says.
    const GXPoint p0 = t.inverted().apply(*current_);
    const GXPoint v1 = p0 - p1;
    const GXPoint v2 = p2 - p1;
    const GXFloat l1 = std::hypot(v1.x, v1.y);
    const GXFloat l2 = std::hypot(v2.x, v2.y);
    const GXFloat cross = v1.x * v2.y - v1.y * v2.x;
    if (radius == 0 || l1 == 0 || l2 == 0 || std::fabs(cross) <= 1e-12 * l1 * l2) {
        lineTo(p1, t);
        return;
    }
    const GXPoint u1 = v1 * (1 / l1);
    const GXPoint u2 = v2 * (1 / l2);
    // Half the angle between the two lines at p1.
    const GXFloat half = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0)) / 2;
    const GXFloat r = std::fabs(radius);
    const GXFloat tangentDistance = r / std::tan(half);
    const GXPoint t1 = p1 + u1 * tangentDistance;
    const GXPoint t2 = p1 + u2 * tangentDistance;
    GXPoint bisector = u1 + u2;
    const GXFloat bl = std::hypot(bisector.x, bisector.y);
    bisector = bisector * (1 / bl);
    const GXPoint center = p1 + bisector * (r / std::sin(half));
    const GXFloat a0 = std::atan2(t1.y - center.y, t1.x - center.x);
    const GXFloat a1 = std::atan2(t2.y - center.y, t2.x - center.x);
    GXFloat delta = a1 - a0;
    while (delta > std::numbers::pi) delta -= twoPi;
    while (delta < -std::numbers::pi) delta += twoPi;
    lineTo(t1, t);
    appendArcCurves(center, r, a0, delta, t);
}

void GXMutablePath::addRect(const GXRect& rect, const GXAffineTransform& t) {
    if (rect.isNull()) return;
    moveTo({rect.minX(), rect.minY()}, t);
    lineTo({rect.maxX(), rect.minY()}, t);
    lineTo({rect.maxX(), rect.maxY()}, t);
    lineTo({rect.minX(), rect.maxY()}, t);
    closeSubpath();
}

void GXMutablePath::addRects(std::span<const GXRect> rects, const GXAffineTransform& t) {
    for (const GXRect& r : rects) addRect(r, t);
}

void GXMutablePath::addEllipseInRect(const GXRect& rect, const GXAffineTransform& t) {
    if (rect.isNull()) return;
    const GXRect r = rect.standardized();
    const GXAffineTransform unit = GXAffineTransform::makeScale(r.size.width / 2, r.size.height / 2)
                                       .concat(GXAffineTransform::makeTranslation(r.midX(), r.midY()))
                                       .concat(t);
    // A move, four quarter arcs and the close, held without growing the path a few times.
    if (elements_.capacity() - elements_.size() < 6) {
        elements_.reserve(std::max(elements_.size() + 6, 2 * elements_.capacity()));
    }
    // The unit circle's curves are the same for every ellipse: worked out once, and
    // appended as appendArcCurves() appends an arc after the move to its first point.
    static const ArcCurves unitCircle = arcCurves({0, 0}, 1, 0, twoPi);
    moveTo({1, 0}, unit);
    const GXPoint first = unit.apply(unitCircle.first);
    // The circle starts where the move put the point (the same point, mapped the same way).
    if (first != *current_ && !nearlyEqual(*current_, first)) lineTo(first);
    // The subpath is open: the curves go in as curveTo() puts them, without its checks.
    for (const auto& [c1, c2, end] : unitCircle.drawn()) {
        const GXPoint q = unit.apply(end);
        elements_.push_back(element(GXPathElementType::addCurveToPoint, unit.apply(c1), unit.apply(c2), q));
        current_ = q;
    }
    closeSubpath();
}

void GXMutablePath::addRoundedRect(const GXRect& rect, GXFloat cornerWidth, GXFloat cornerHeight,
                                   const GXAffineTransform& t) {
    if (rect.isNull()) return;
    const GXRect r = rect.standardized();
    const GXFloat cw = std::min(cornerWidth, r.size.width / 2);
    const GXFloat ch = std::min(cornerHeight, r.size.height / 2);
    if (!(cw > 0) || !(ch > 0)) {
        addRect(r, t);
        return;
    }
    const GXFloat x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    // Each corner is a quarter of the ellipse with radii (cw, ch) about its centre.
    auto corner = [&](GXFloat cx, GXFloat cy, GXFloat startAngle) {
        const GXAffineTransform unit =
            GXAffineTransform::makeScale(cw, ch).concat(GXAffineTransform::makeTranslation(cx, cy)).concat(t);
        appendArcCurves({0, 0}, 1, startAngle, std::numbers::pi / 2, unit);
    };
    moveTo({x0 + cw, y0}, t);
    corner(x1 - cw, y0 + ch, -std::numbers::pi / 2);
    corner(x1 - cw, y1 - ch, 0);
    corner(x0 + cw, y1 - ch, std::numbers::pi / 2);
    corner(x0 + cw, y0 + ch, std::numbers::pi);
    closeSubpath();
}

void GXMutablePath::addLines(std::span<const GXPoint> points, const GXAffineTransform& t) {
    if (points.empty()) return;
    moveTo(points.front(), t);
    for (size_t i = 1; i < points.size(); ++i) lineTo(points[i], t);
}

void GXMutablePath::addPath(const GXPath& path, const GXAffineTransform& t) {
    for (const GXPathElement& e : path.elements()) {
        switch (e.type) {
        case GXPathElementType::moveToPoint: moveTo(e.points[0], t); break;
        case GXPathElementType::addLineToPoint: lineTo(e.points[0], t); break;
        case GXPathElementType::addQuadCurveToPoint: quadTo(e.points[0], e.points[1], t); break;
        case GXPathElementType::addCurveToPoint: curveTo(e.points[0], e.points[1], e.points[2], t); break;
        case GXPathElementType::closeSubpath: closeSubpath(); break;
        }
    }
}

GXPath GXMutablePath::copy() const { return GXPath(std::make_shared<const std::vector<GXPathElement>>(elements_)); }

GXPath GXMutablePath::take() && {
    GXPath path(std::make_shared<const std::vector<GXPathElement>>(std::move(elements_)));
    elements_.clear();
    current_.reset();
    subpathStart_.reset();
    subpathOpen_ = false;
    return path;
}
