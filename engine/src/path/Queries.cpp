/*
 * Answers questions about a path: its bounds, its platform form, which points it contains and how
 * long it is. Each query tries a shortcut where it has one, such as a bounding callback, a
 * recognised shape or a stored platform path, and otherwise walks the elements with map into a
 * consumer that accumulates the answer. Containment also uses the bounds to reject points before
 * its walk.
 */
#include "path/Queries.h"

#include "path/Callbacks.h"
#include "path/Iteration.h"
#include "path/Mapper.h"
#include "path/Stages.h"
#include "path/Storage.h"
#include "path/Value.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace QX;
using namespace QX::Path;

namespace {

AffineTransform engine_transform(const GXAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

// Applies first, then then; a null then counts as the identity. Moving by (10,0) and then scaling
// by 2 gives tx = 20.
GXAffineTransform concat(const GXAffineTransform& first, const GXAffineTransform* then) {
    if (!then) return first;
    const GXAffineTransform& B = *then;
    return {first.a * B.a + first.b * B.c,          first.a * B.b + first.b * B.d,
            first.c * B.a + first.d * B.c,          first.c * B.b + first.d * B.d,
            first.tx * B.a + first.ty * B.c + B.tx, first.tx * B.b + first.ty * B.d + B.ty};
}

// T is the caller's optional transform, borrowed for the call. result stays unset for shapes that
// have to be measured from their elements.
struct ShapeBounds {
    const GXAffineTransform* T;
    std::optional<GXRect> result;
};

void shape_bounds(void* context, QXPathShapeType type, const QXPathShape* shape) {
    auto& s = *static_cast<ShapeBounds*>(context);
    switch (type) {
    case kQXPathShapeRect:
    case kQXPathShapeEllipse:
    case kQXPathShapeRoundedRect:
    case kQXPathShapeUnevenRoundedRect: {
        const GXAffineTransform T = concat(shape->transform, s.T);
        // The frame rectangle is transformed, not the outline, so a rotated ellipse is bounded
        // through its frame rather than its curve.
        s.result = T == GXAffineTransform::identity() ? shape->rect : T.apply(shape->rect);
        break;
    }
    case kQXPathShapeAffine: {
        const GXAffineTransform T = concat(shape->transform, s.T);
        // The nested path is measured with both transforms already combined, so nested affine
        // blocks accumulate theirs on the way down.
        s.result = QXPathBoundingRect(shape->nested, &T);
        break;
    }
    default: break; // strokes, cuts, offsets and lines are measured from their elements
    }
}

} // namespace

// Tries the path's own callback, then its single shape, then a full walk. A recognised stroke, cut
// or offset leaves the result unset and so still reaches the walk.
GXRect QXPathBoundingRect(QXPath path, const GXAffineTransform* transform) {
    if (path.callbacks->boundingRect) return call_bounding_rect(path, transform);
    if (path.callbacks->isSingleElement && call_is_single_element(path)) {
        ShapeBounds bounds{transform, std::nullopt};
        apply_shape(path, shape_no_lines, &bounds, shape_bounds);
        if (bounds.result) return *bounds.result;
    }
    BoundingRect sink;
    const AffineTransform T = transform ? engine_transform(*transform) : AffineTransform{};
    map(path, sink, transform ? &T : nullptr);
    return sink.rect();
}

GXRect QX::Path::elements_bounding_rect(const Storage& storage) {
    return QXPathBoundingRect(storage_view(storage), nullptr);
}

namespace {

// Rebuilds the path through the platform's mutable path. endpath adds nothing, so a subpath left
// open stays open.
class PlatformPathSink final : public Consumer {
public:
    GXMutablePath path;
    void endpath() override {}
    void closepath() override { path.closeSubpath(); }
    void moveto(GX::Point p) override { path.moveTo({p.x, p.y}); }
    void lineto(GX::Point p) override { path.lineTo({p.x, p.y}); }
    void quadto(GX::Point c, GX::Point p) override { path.quadTo({c.x, c.y}, {p.x, p.y}); }
    void cubeto(GX::Point c1, GX::Point c2, GX::Point p) override {
        path.curveTo({c1.x, c1.y}, {c2.x, c2.y}, {p.x, p.y});
    }
};

} // namespace

const GXPath* QX::Path::elements_gxpath(const Storage& storage) {
    PlatformPathSink sink;
    map(storage_view(storage), sink, nullptr);
    return new GXPath(std::move(sink.path).take());
}

GXPath QX::Path::platform_copy(QXPath path) {
    // A null result means the path offers no platform form, and one is built from its elements.
    if (const GXPath* platform = call_gx_path(path)) return *platform;
    PlatformPathSink sink;
    map(path, sink, nullptr);
    return std::move(sink.path).take();
}

// Point containment: winding counters of up to 64 points in one walk.
namespace {

// A segment rising less than this crosses no point's row: the crossing would be decided by
// rounding alone.
constexpr float min_crossing_rise = 0.0001f;

// Counts, for each point, the edges crossing its row to its right: +1 where y increases, -1 where
// it decreases. For a square from (0,0) to (10,10) whose right edge has increasing y, the point
// (5,5) meets only that edge and gets 1, while (-5,5) meets both sides and gets 0.
class Winding final : public Consumer {
public:
    // Collects the points' box, which lets whole curves and lines be skipped. count must not
    // exceed the 64 counters, and points must outlive the walk.
    Winding(const Point2f* points, int count) : points_(points), count_(count) {
        for (int i = 0; i < count; ++i) {
            lo_.x = std::min(lo_.x, points[i].x);
            lo_.y = std::min(lo_.y, points[i].y);
            hi_.x = std::max(hi_.x, points[i].x);
            hi_.y = std::max(hi_.y, points[i].y);
        }
    }
    Point2f lo_{INFINITY, INFINITY}, hi_{-INFINITY, -INFINITY};
    int32_t counters[64] = {};

    void endpath() override { close(); }
    void closepath() override { close(); }
    void moveto(GX::Point p) override {
        // An open subpath is closed before the next begins, since containment treats each subpath
        // as a closed outline.
        close();
        start_ = current_ = to_float(p);
    }
    void lineto(GX::Point p) override { line(to_float(p)); }
    void quadto(GX::Point c, GX::Point p) override {
        const GX::Point cur{current_.x, current_.y};
        cubeto(c + (cur - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p);
    }
    void cubeto(GX::Point k1d, GX::Point k2d, GX::Point pd) override {
        const Point2f c = current_, k1 = to_float(k1d), k2 = to_float(k2d), p = to_float(pd);
        const float min_y = std::min({c.y, k1.y, k2.y, p.y}), max_y = std::max({c.y, k1.y, k2.y, p.y});
        const float min_x = std::min({c.x, k1.x, k2.x, p.x}), max_x = std::max({c.x, k1.x, k2.x, p.x});
        // The control points enclose the curve, so one beyond the points' rows or wholly to their
        // left crosses nothing that counts. current_ still has to move on.
        if (min_y > hi_.y || max_x < lo_.x || max_y < lo_.y) {
            current_ = p;
            return;
        }
        // Wholly to the right of the points, only the net crossing of each row matters, and the
        // chord has the same ends and so the same net count.
        if (min_x > hi_.x) {
            line(p);
            return;
        }
        const float mx = std::max(std::fabs(c.x - 2 * k1.x + k2.x), std::fabs(k1.x - 2 * k2.x + p.x));
        const float my = std::max(std::fabs(c.y - 2 * k1.y + k2.y), std::fabs(k1.y - 2 * k2.y + p.y));
        // The line count grows with the square root of the bend, which keeps chords within about
        // 0.75 units of the curve until the cap applies. For (0,0), (0,8), (8,8), (8,0) both
        // differences are 8, their length is 11.3, and n = 4.
        float n = std::ceil(std::sqrt(std::sqrt(mx * mx + my * my)));
        if (!std::isfinite(n)) {
            current_ = p;
            return;
        }
        if (n < 1) {
            if (!(c == p)) line(p);
            return;
        }
        n = std::min(n, float(max_curve_lines));
        if (n >= 2) {
            CubicIterator<Float2> it({c.x, c.y}, {k1.x, k1.y}, {k2.x, k2.y}, {p.x, p.y}, static_cast<int>(n));
            // Only the n - 1 inner points come from the iterator; the last line goes to p itself,
            // so stepping errors do not shift where the next segment starts.
            for (int i = 1; i < static_cast<int>(n); ++i) {
                it.step();
                line({it.point.x, it.point.y});
            }
        }
        line(p);
    }

private:
    static Point2f to_float(GX::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
    void close() {
        // Afterwards current_ equals start_, so an endpath following a closepath adds no second
        // edge.
        if (!(current_ == start_)) line(start_);
    }
    void line(Point2f p) {
        const Point2f c = current_;
        current_ = p;
        if (std::min(c.y, p.y) > hi_.y || std::max(c.x, p.x) < lo_.x || std::max(c.y, p.y) < lo_.y ||
            std::fabs(p.y - c.y) < min_crossing_rise) {
            return;
        }
        const float reciprocal = 1.0f / (p.y - c.y);
        const int step = p.y > c.y ? 1 : -1;
        for (int i = 0; i < count_; ++i) {
            const Point2f q = points_[i];
            const float t = (q.y - c.y) * reciprocal;
            // For the edge from (10,0) to (10,10) and q = (5,5), t is 0.5 and the crossing lies at
            // x = 10, right of q, so the edge counts.
            if (t >= 0 && t <= 1 && q.x < c.x + t * (p.x - c.x)) counters[i] += step;
        }
    }

    const Point2f* points_;
    int count_;
    Point2f start_, current_;
};

} // namespace

// The transform moves the points, not the path. Points beyond the first 64 are ignored and have no
// bit in the result.
uint64_t QX::Path::contains_points(QXPath path, size_t count, const GXPoint* points, bool even_odd,
                                   const GXAffineTransform* transform) {
    if (count == 0) return 0;
    const int n = static_cast<int>(std::min<size_t>(count, 64));
    Point2f mapped[64];
    for (int i = 0; i < n; ++i) {
        const GXPoint p = transform ? transform->apply(points[i]) : points[i];
        mapped[i] = {static_cast<float>(p.x), static_cast<float>(p.y)};
    }
    Winding winding(mapped, n);
    const GXRect bounds = QXPathBoundingRect(path, nullptr);
    if (bounds.isNull()) return 0;
    const Rect rect(static_cast<float>(bounds.origin.x), static_cast<float>(bounds.origin.y),
                    static_cast<float>(bounds.size.width), static_cast<float>(bounds.size.height));
    // Points at one place are tested against the bounds directly. Points in a single row or column
    // span a box without area, so they skip both tests and go to the walk.
    const bool coincide = winding.lo_ == winding.hi_;
    if (coincide) {
        if (!rect.contains(winding.lo_)) return 0;
    } else if (winding.hi_.x > winding.lo_.x && winding.hi_.y > winding.lo_.y) {
        if (!rect.intersects(Rect::from_bounds(winding.lo_, winding.hi_))) return 0;
    }
    map(path, winding, nullptr);
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i) {
        // The low bit gives the parity of negative counters too: -2 is outside by the even-odd
        // rule but inside by the non-zero one.
        const bool inside = even_odd ? (winding.counters[i] & 1) != 0 : winding.counters[i] != 0;
        // The one is widened before shifting, because i can reach 63.
        if (inside) mask |= uint64_t(1) << i;
    }
    return mask;
}

double QX::Path::length(QXPath path, const GXAffineTransform* transform, double tolerance) {
    Lengths sink(tolerance);
    const AffineTransform T = transform ? engine_transform(*transform) : AffineTransform{};
    // The transform is applied before measuring, since an uneven scale changes lengths by
    // direction.
    map(path, sink, transform ? &T : nullptr);
    return sink.total;
}
