/*
 * Draws, measures, mixes and archives the coverage of a path, and reduces paths to simple
 * primitives where it can. For reduction, simplify() hands the path to apply_shape with a
 * Simplifier as context; its callbacks peel off nested transforms, offsets and strokes, gather
 * them in the Simplifier, and report a primitive to the visitor once a basic shape is reached. A
 * shape that does not fit a primitive is passed over by returning without a visit. Drawing takes
 * the path directly in the plain and aliased modes, and through an image mask in the distance
 * modes.
 */
#include "coverage/PathCoverage.h"
#include "geometry/PlatformGeometry.h"

#include "archive/Archive.h"
#include "base/Heap.h"
#include "base/Switches.h"
#include "color/FillColor.h"
#include "coverage/PathFields.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "cpu/Context.h"
#include "path/Callbacks.h"
#include "path/Encoding.h"
#include "path/Mapper.h"
#include "path/Queries.h"
#include "path/Value.h"
#include "stroke/StrokeDasher.h"
#include "xml/XMLDocument.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace QX::Coverage {

namespace {

// Also accepts a quarter turn, where a and d are zero, since a rectangle then still maps to an
// upright rectangle.
bool is_axis_aligned(const AffineTransform& m) { return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0); }
// Compares exactly, signs included: scales of 2 and 2 pass, 2 and -2 do not. It guards the cases
// where one stroke width or one radius per corner must hold on both axes.
bool is_conformal(const AffineTransform& m) {
    return (m.a == m.d && m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0 && m.b == m.c);
}
// Only meaningful after is_conformal: with b zero the scale is on the diagonal, otherwise in b, so
// b = c = 3 gives 3.
float conformal_scale(const AffineTransform& m) {
    return static_cast<float>(m.b == 0 ? std::fabs(m.a) : std::fabs(m.b));
}

// Sharp corners stay sharp in the stroke outline when the stroke is this thin, or when a
// miter join reaches at least this limit (the square root of 2 in single precision).
constexpr float thin_stroke = 1.5f;
constexpr float square_miter_limit = 1.41421354f;
// Line end points beyond this magnitude cannot be drawn as a line primitive.
constexpr float largest_line_coordinate = 32767;
constexpr size_t inline_dash_lengths = 1024;

Primitive infinite_primitive() {
    Primitive p;
    p.kind = Primitive::infinite;
    p.rendering_mode = 1;
    return p;
}

Primitive empty_primitive() {
    Primitive p;
    p.kind = Primitive::empty;
    p.rendering_mode = 1;
    return p;
}

// The state of one reduction.
struct Simplifier {
    Visitor& visitor;
    // Accumulates on the way down through nested shapes; the innermost transform is applied to the
    // points first.
    AffineTransform transform;
    uint8_t rendering_mode;
    float amount;
    // The stroke in hand.
    bool stroking = false;
    // The width in the path's own units, as the sharp-corner test uses it; stroke_width is the one
    // reported with a primitive.
    float line_width = 0;
    QXLineCap cap = kQXLineCapButt;
    QXLineJoin join = kQXLineJoinMiter;
    float miter_limit = 10;
    // Sum of the offsets met so far. Positive values shrink a shape and its radii, negative ones
    // grow them.
    float offset = 0;
    float stroke_width = 0;
    // Tells the callbacks whether something was reported. The fallback to a general stroke and the
    // restoring of the transform both depend on it.
    bool visited = false;

    void visit(const Primitive& p) {
        visitor.visit(p);
        visited = true;
    }
    // Completes a shape of the current rendering with its geometry and stroke width.
    void visit_shape(Primitive& p, const Rect& geometry, float w) {
        p.origin = geometry.origin;
        p.size = geometry.size;
        p.line_width = w;
        p.amount = amount;
        p.rendering_mode = rendering_mode;
        visit(p);
    }

    bool representable(const GXRect& r) const {
        return Rect::representable_cgrect(r.origin.x, r.origin.y, r.size.width, r.size.height);
    }
    static bool infinite_extent(const GXRect& r) { return std::isinf(r.size.width) || std::isinf(r.size.height); }

    // Normalises first, so that a rectangle with a negative width or height is mapped as the area
    // it covers.
    Rect mapped(const GXRect& r) const { return from_gx(r).normalized() * transform; }

    void visit_rect(const GXRect& r, float d, float w) {
        if (d > 0) return;
        // Growing a rectangle rounds its corners: with d = -2 it gains 2 on each side, and
        // visit_rounded turns the zero radius into 0 + 2 = 2.
        if (d < 0) {
            visit_rounded(r, 0, 0, kQXRoundedCornerStyleCircular, d, w);
            return;
        }
        if (infinite_extent(r)) {
            visit(infinite_primitive());
            return;
        }
        if (!representable(r)) return;
        Primitive p;
        visit_shape(p, mapped(r), w);
    }

    void visit_ellipse(const GXRect& r, float d, float w) {
        if (infinite_extent(r)) {
            visit(infinite_primitive());
            return;
        }
        // An offset or a stroke around an ellipse is not an ellipse; only a circle keeps its
        // shape.
        if ((d != 0 || w != 0) && r.size.width != r.size.height) return;
        if (!representable(r)) return;
        Rect m = mapped(r);
        // A primitive is reported for an offset or for a stroke, but not for both at once.
        if (d != 0 && w != 0) return;
        if (d != 0 && !m.inset(d, d)) return;
        // The shape is stored as a circle in a space squeezed along x, with x_scale to stretch it
        // back. An ellipse of 40 by 20 at x = 60 gives ratio 2, width 20, origin 30 and radius 10.
        const float ratio = m.size.x / m.size.y;
        Primitive p;
        p.kind = Primitive::ellipse;
        p.x_scale = ratio;
        p.origin = {m.origin.x / ratio, m.origin.y};
        p.size = {m.size.x / ratio, m.size.y};
        std::fill(p.radii, p.radii + 4, m.size.y / 2);
        p.line_width = w;
        p.amount = amount;
        p.rendering_mode = rendering_mode;
        visit(p);
    }

    // Brings the corner radii to target space, applies the offset and picks the simplest kind that
    // fits. It also serves rectangles that have been grown and uneven shapes whose radii turn out
    // equal.
    void visit_rounded(const GXRect& r, double cw, double ch, uint32_t style, float d, float w) {
        if (infinite_extent(r)) {
            visit(infinite_primitive());
            return;
        }
        const bool continuous = style == kQXRoundedCornerStyleContinuous;
        if (continuous && rendering_mode > RenderingMode::aliased) return;
        if (!representable(r)) return;
        Rect n = from_gx(r).normalized();
        // A radius cannot exceed half the shorter side: 15 on a 100 by 20 rectangle becomes 10.
        // Normalising beforehand keeps this bound from being negative, which std::clamp requires.
        const float half_side = std::min(n.size.x, n.size.y) / 2;
        float rx = std::clamp(static_cast<float>(cw), 0.0f, half_side);
        float ry = std::clamp(static_cast<float>(ch), 0.0f, half_side);
        Rect m = n * transform;
        {
            // The transform is axis-aligned, so one term of each sum is zero, and a quarter turn
            // swaps the radii: with b = c = 2, radii 3 and 5 become 10 and 6.
            const float x = static_cast<float>(std::fabs(transform.a * rx + transform.c * ry));
            const float y = static_cast<float>(std::fabs(transform.b * rx + transform.d * ry));
            rx = x;
            ry = y;
        }
        if (d != 0) {
            rx -= d;
            ry -= d;
            // Shrinking by more than the radius has no rounded form to report, and neither has an
            // inset that uses up the rectangle.
            if (rx < 0 || ry < 0) return;
            if (!m.inset(d, d)) return;
        }
        Primitive p;
        // One zero radius is enough to make the corners square. Both radii are then made equal and
        // non-zero, so that the ratio below is 1 and never zero divided by zero.
        if (rx <= 0 || ry <= 0) {
            p.kind = Primitive::rect;
            std::fill(p.radii, p.radii + 4, ry);
            rx = ry = std::max(ry, 0.0f);
            if (rx == 0) rx = ry = 1;
            std::fill(p.radii, p.radii + 4, 0.0f);
        } else if (continuous) {
            // Both radii grow by the same factor, so their ratio does not change.
            rx *= Primitive::continuous_extent;
            ry *= Primitive::continuous_extent;
            p.kind = Primitive::continuous_rect;
        } else {
            // A square whose radius is exactly half its side is a circle, and takes the ellipse
            // kind that visit_ellipse reports too.
            p.kind = m.size.x == m.size.y && rx == ry && rx == m.size.x / 2 ? Primitive::ellipse
                                                                            : Primitive::round_rect;
        }
        const float ratio = rx / ry;
        // The primitive has a single line width, which squeezing along x would make uneven, so
        // strokes need circular corners.
        if (w != 0 && ratio != 1) return;
        p.x_scale = ratio;
        p.origin = {m.origin.x / ratio, m.origin.y};
        p.size = {m.size.x / ratio, m.size.y};
        // After the division by the ratio, the y radius holds for both axes.
        if (p.kind != Primitive::rect) std::fill(p.radii, p.radii + 4, ry);
        p.line_width = w;
        p.amount = amount;
        p.rendering_mode = rendering_mode;
        visit(p);
    }

    void visit_uneven(const GXRect& r, const QXCornerRadii& radii, uint32_t style, float d, float w) {
        const double* v = radii.radii;
        // Four equal radii are an ordinary rounded rectangle; that route also takes uneven scales,
        // which the rest of this method does not.
        if (v[0] == v[1] && v[1] == v[2] && v[2] == v[3]) {
            visit_rounded(r, v[0], v[0], style, d, w);
            return;
        }
        const bool continuous = style == kQXRoundedCornerStyleContinuous;
        if (continuous && rendering_mode > RenderingMode::aliased) return;
        const AffineTransform& t = transform;
        // Each corner has one radius and no x_scale is set here, so both axes must scale alike.
        const bool uniform = (t.a == t.d && t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0 && t.b == t.c);
        if (!uniform) return;
        double clamped[4] = {v[0], v[1], v[2], v[3]};
        // Clamped against the untransformed rectangle, because the radii are still in its units;
        // the scale follows below.
        clamp_corner_radii(clamped, r.size.width, r.size.height);
        if (corners_are_uneven_pill(clamped, r.size.width, r.size.height)) return;
        if (!representable(r)) return;
        Rect m = mapped(r);
        const float s = conformal_scale(t);
        float out[4];
        for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(clamped[i]) * s;
        if (d != 0) {
            for (float& radius : out) {
                radius -= d;
                // A corner that shrinks to nothing ends the reduction: a radius of 3 with an
                // offset of 3 gives 0.
                if (radius <= 0) return;
            }
            if (!m.inset(d, d)) return;
        }
        Primitive p;
        p.kind = continuous ? Primitive::continuous_rect : Primitive::round_rect;
        for (int i = 0; i < 4; ++i) p.radii[i] = continuous ? out[i] * Primitive::continuous_extent : out[i];
        visit_shape(p, m, w);
    }

    // The fallback for strokes that are no primitive: hands the visitor the nested path with its
    // stroke style. Dashed strokes come here directly.
    void visit_stroked_path(const QXPathShape& shape) {
        if (rendering_mode > RenderingMode::aliased) return;
        float s = 1;
        const auto scales = transform.scale2();
        // One line width has to serve both axes, so the scales may differ by no more than 0.0001,
        // and their mean is used.
        if (std::fabs(scales.x - scales.y) > 0.0001f) return;
        s = (scales.x + scales.y) / 2;
        if (s == 0) return;
        std::vector<float> lengths;
        if (shape.dashes && shape.dashCount != 0) {
            const uint64_t count = shape.dashCount;
            // A pattern of an odd count repeats once so that it pairs up.
            const uint64_t total = count % 2 ? 2 * count : count;
            // Beyond 1024 * 1024 lengths nothing is reported, which also bounds the allocation
            // below.
            if (total > inline_dash_lengths * 1024) return;
            lengths.resize(total);
            // The modulo does the repeating: {4, 2, 1} at scale 2 becomes 8 4 2 8 4 2.
            for (uint64_t i = 0; i < total; ++i) lengths[i] = static_cast<float>(shape.dashes[i % count]) * s;
            // A pattern that cannot be prepared is dropped, and with no lengths the stroke is
            // passed on as solid.
            if (!::QX::Stroke::Dasher::prepare_pattern(lengths.size(), lengths.data())) lengths.clear();
        }
        Stroke stroke;
        stroke.set_path(shape.nested);
        // The stroke only borrows this transform and the dash lengths. The lengths are gone when
        // this method returns, so a visitor that needs the stroke later must copy them.
        AffineTransform* t = transform.is_identity() ? nullptr : &transform;
        stroke.source.transform = t;
        stroke.source.line_width = static_cast<float>(shape.lineWidth) * s;
        stroke.source.dash_phase = static_cast<float>(shape.dashPhase);
        stroke.source.dash_count = lengths.size();
        stroke.source.dashes = lengths.empty() ? nullptr : lengths.data();
        stroke.cap = qx_line_cap(shape.cap);
        stroke.join = qx_line_join(shape.join);
        stroke.miter_limit = static_cast<float>(shape.miterLimit);
        // A miter limit of zero or less, or NaN, can never be met, so the join becomes a bevel;
        // the negated test is what catches NaN.
        if (stroke.join == LineJoin::miter && !(stroke.miter_limit > 0)) stroke.join = LineJoin::bevel;
        stroke.aliased = rendering_mode == RenderingMode::aliased;
        visitor.visit(stroke);
        // Set by hand, because the stroke goes to the visitor directly and not through visit().
        visited = true;
    }

    // Called by apply_shape for a filled shape. Basic shapes are reported; a transform or an
    // offset is added to the state and the nested path is taken apart with this same callback; a
    // stroke goes over to stroke_callback.
    static void fill_callback(void* context, QXPathShapeType type, const QXPathShape* shape) {
        auto& self = *static_cast<Simplifier*>(context);
        switch (type) {
        case kQXPathShapeRect:
        case kQXPathShapeEllipse:
        case kQXPathShapeRoundedRect:
        case kQXPathShapeUnevenRoundedRect: {
            self.transform = from_gx(shape->transform) * self.transform;
            // The primitives are upright, so a rotated or sheared shape is left unreported.
            if (!is_axis_aligned(self.transform)) return;
            if (type == kQXPathShapeRect) self.visit_rect(shape->rect, self.offset, 0);
            else if (type == kQXPathShapeEllipse) self.visit_ellipse(shape->rect, self.offset, 0);
            else if (type == kQXPathShapeRoundedRect)
                self.visit_rounded(shape->rect, shape->cornerWidth, shape->cornerHeight, shape->cornerStyle,
                                   self.offset, 0);
            else self.visit_uneven(shape->rect, shape->radii, shape->cornerStyle, self.offset, 0);
            return;
        }
        case kQXPathShapeAffine:
            self.transform = from_gx(shape->transform) * self.transform;
            ::QX::Path::apply_shape(shape->nested, ::QX::Path::shape_no_lines, context, fill_callback);
            return;
        case kQXPathShapeOffset:
            if (!is_conformal(self.transform)) return;
            self.offset += static_cast<float>(shape->offset) / conformal_scale(self.transform);
            ::QX::Path::apply_shape(shape->nested, ::QX::Path::shape_no_lines, context, fill_callback);
            return;
        case kQXPathShapeStroke: {
            if (self.rendering_mode > RenderingMode::aliased) return;
            // A stroke without width covers nothing. That is a result of its own, so an empty
            // primitive is reported rather than no visit at all.
            if (shape->lineWidth <= 0) {
                self.visit(empty_primitive());
                return;
            }
            const bool dashed = shape->dashes && shape->dashCount != 0;
            if (!dashed && is_conformal(self.transform)) {
                self.stroking = true;
                self.line_width = static_cast<float>(shape->lineWidth);
                self.cap = shape->cap;
                self.join = shape->join;
                self.miter_limit = static_cast<float>(shape->miterLimit);
                // Fixed here from the transform outside the stroke: a width of 3 under a scale of
                // 2 gives 6. Transforms found inside the stroke change the outline but not the
                // pen.
                self.stroke_width = self.line_width * conformal_scale(self.transform);
                ::QX::Path::apply_shape(shape->nested, 0, context, stroke_callback);
            }
            // Tried for dashed strokes and for those that gave no primitive. It relies on
            // stroke_callback having put the transform back; an offset found on the way remains in
            // the state and rules this out.
            if (!self.visited && self.offset == 0) self.visit_stroked_path(*shape);
            return;
        }
        default: return;
        }
    }

    static void stroke_callback(void* context, QXPathShapeType type, const QXPathShape* shape) {
        auto& self = *static_cast<Simplifier*>(context);
        const AffineTransform saved = self.transform;
        // A stroked rectangle is only reported when its corners come out square. Width 4 with a
        // miter join and a limit of 10 qualifies, but with a round join it does not.
        const bool sharp = self.line_width < thin_stroke ||
                           (self.join == kQXLineJoinMiter && self.miter_limit >= square_miter_limit);
        switch (type) {
        case kQXPathShapeRect:
        case kQXPathShapeEllipse:
        case kQXPathShapeRoundedRect:
        case kQXPathShapeUnevenRoundedRect: {
            const AffineTransform t = from_gx(shape->transform);
            // A transform that distorts the outline unevenly leaves the shape to the general
            // stroke.
            if (!is_conformal(t)) break;
            self.transform = t * self.transform;
            const float w = self.stroke_width;
            if (type == kQXPathShapeRect) {
                if (sharp) self.visit_rect(shape->rect, self.offset, w);
            } else if (type == kQXPathShapeEllipse) {
                self.visit_ellipse(shape->rect, self.offset, w);
            } else if (shape->cornerStyle != kQXRoundedCornerStyleContinuous) {
                if (type == kQXPathShapeRoundedRect) {
                    self.visit_rounded(shape->rect, shape->cornerWidth, shape->cornerHeight, shape->cornerStyle,
                                       self.offset, w);
                } else {
                    const double* r = shape->radii.radii;
                    // A zero radius is a square corner within a rounded shape, so it is held to
                    // the same rule as a rectangle's corners.
                    const bool any_zero = r[0] == 0 || r[1] == 0 || r[2] == 0 || r[3] == 0;
                    if (!any_zero || sharp)
                        self.visit_uneven(shape->rect, shape->radii, shape->cornerStyle, self.offset, w);
                }
            }
            break;
        }
        case kQXPathShapeLine: {
            // Lines have no distance rendering, and caps past the square one have no line kind.
            if (self.rendering_mode > RenderingMode::aliased || self.cap > kQXLineCapSquare) break;
            auto map = [&](const GXPoint& p) {
                const AffineTransform& t = self.transform;
                return Point2f{static_cast<float>(t.a * p.x + t.c * p.y + t.tx + self.offset),
                               static_cast<float>(t.b * p.x + t.d * p.y + t.ty + self.offset)};
            };
            const Point2f a = map(shape->points[0]), b = map(shape->points[1]);
            const bool too_far = std::fabs(a.x) > largest_line_coordinate || std::fabs(a.y) > largest_line_coordinate ||
                                 std::fabs(b.x) > largest_line_coordinate || std::fabs(b.y) > largest_line_coordinate;
            // NaN compares false and so slips through the magnitude test; the finite test is what
            // stops it.
            if (too_far || !(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)))
                break;
            Primitive p;
            p.origin = a;
            // For a line, the size is the vector from the first point to the second and may be
            // negative: from (10, 5) to (4, 5) it is (-6, 0).
            p.size = {b.x - a.x, b.y - a.y};
            p.line_width = self.stroke_width;
            p.amount = self.amount;
            // Adds the cap's value to the first line kind, so the line kinds must follow one
            // another in the order of the caps.
            p.kind = static_cast<uint8_t>(Primitive::butt_line + self.cap);
            p.rendering_mode = self.rendering_mode;
            self.visit(p);
            break;
        }
        case kQXPathShapeAffine: {
            const AffineTransform t = from_gx(shape->transform);
            if (!is_conformal(t)) break;
            self.transform = t * self.transform;
            ::QX::Path::apply_shape(shape->nested, 0, context, stroke_callback);
            break;
        }
        case kQXPathShapeOffset:
            if (!is_conformal(self.transform)) break;
            self.offset += static_cast<float>(shape->offset) / conformal_scale(self.transform);
            ::QX::Path::apply_shape(shape->nested, 0, context, stroke_callback);
            break;
        default: break;
        }
        // When nothing was reported, the caller's transform returns, so that the fallback stroke
        // does not include a nested transform twice.
        if (!self.visited) self.transform = saved;
    }
};

} // namespace

// Primitives are on unless the switch says otherwise.
bool read_path_primitives_switch() { return debug_bool("QX_PATH_PRIMITIVES").value_or(true); }

bool path_primitives_enabled() {
    // Read once, at the first call; changing the switch later has no effect on the running
    // process.
    static const bool enabled = read_path_primitives_switch();
    return enabled;
}

// Retains the path but only keeps the pointer to the transform, which must stay valid as long as
// this object or a copy of it uses it.
Path::Path(QXPath path, const AffineTransform* transform, float amount, bool eo_fill, uint8_t rendering_mode)
    : path_(::QX::Path::call_retain(path)), transform_(transform), amount_(amount), eo_fill_(eo_fill),
      rendering_mode_(rendering_mode) {}

Path::Path(const Path& other)
    : path_(::QX::Path::call_retain(other.path_)), transform_(other.transform_), amount_(other.amount_),
      eo_fill_(other.eo_fill_), rendering_mode_(other.rendering_mode_) {}

Path& Path::operator=(const Path& other) {
    if (this == &other) return *this;
    const QXPath previous = path_;
    // The new path is retained before the old one is released: if both are the same path,
    // releasing first could destroy it.
    path_ = ::QX::Path::call_retain(other.path_);
    ::QX::Path::call_release(previous);
    transform_ = other.transform_;
    amount_ = other.amount_;
    eo_fill_ = other.eo_fill_;
    rendering_mode_ = other.rendering_mode_;
    return *this;
}

Path::~Path() { ::QX::Path::call_release(path_); }

// Recognises the empty path by its callback table and does not look at the elements of other
// paths.
bool Path::is_empty() const { return path_.callbacks == &::QX::Path::empty_path_callbacks; }

void Path::map(::QX::Path::Consumer& consumer, const AffineTransform& m, const Rect&) const {
    if (is_empty()) return;
    // The path's own transform comes first, then the caller's.
    const AffineTransform t = transform_ ? *transform_ * m : m;
    ::QX::Path::map(path_, consumer, &t);
}

Rect Path::bounds(const AffineTransform& m, uint32_t) const {
    if (is_empty()) return Rect();
    const AffineTransform t = transform_ ? *transform_ * m : m;
    const GXAffineTransform g = to_gx(t);
    const GXRect box = QXPathBoundingRect(path_, &g);
    if (box.isNull()) return Rect();
    Rect r = from_gx(box);
    // Only outer distance modes draw beyond the outline. A negative amount counts as zero, so it
    // cannot shrink the bounds.
    if (outer_distance_mode(rendering_mode_)) outset_finite(r, std::max(amount_, 0.0f) * m.scale());
    return r;
}

Mixable Path::can_mix(const Path& other) const {
    // The fill rule and the mode have no in-between state, so they must match; mix() leaves them
    // alone.
    if (eo_fill_ != other.eo_fill_ || rendering_mode_ != other.rendering_mode_) return Mixable::none;
    const Mixable g = QX::can_mix(transform_, other.transform_);
    if (g == Mixable::none) return Mixable::none;
    Mixable result = min(static_cast<Mixable>(QXPathCanMix(path_, other.path_)), g);
    // Keeps paths that differ only in their amount from being reported as equal.
    if (amount_ != other.amount_) result = min(result, Mixable::still);
    return result;
}

void Path::mix(float t, const Path& other, const AffineTransform& a, const AffineTransform& b, const AffineTransform& c,
               Heap& heap) {
    mix_path_fields(heap, path_, transform_, other.path_, other.transform_, t, a, b, c);
    amount_ += (other.amount_ - amount_) * t;
}

// ---- 2-D context ----

std::optional<std::pair<GXImage, Rect>> Path::make_image_mask(GXContext& context) const {
    Rect r = context.clip_bounding_box();
    // Widened before it is cut to the path's bounds, because outline just beyond the clip still
    // affects distances within it.
    if (rendering_mode_ >= RenderingMode::inner_distance) outset_finite(r, amount_);
    r.intersect(bounds(AffineTransform::identity()));
    if (r.is_empty()) return std::nullopt;
    const float s = context.transform().scale();
    GXContext scaled(context.platform(), context.color_space(), s);
    auto bitmap = scaled.begin_bitmap(r);
    if (!bitmap) return std::nullopt;
    bitmap->set_aliasing_mode(rendering_mode_ == RenderingMode::aliased);
    // The path's own transform goes into the bitmap's matrix, so the path is filled untransformed;
    // clip() and fill() transform a copy of the path instead.
    if (transform_) bitmap->platform().concatCTM(to_gx(*transform_));
    bitmap->platform().setFillColor(GXColor::white());
    bitmap->fill_path(::QX::Path::platform_copy(path_), eo_fill_ ? GXPathFillRule::evenOdd : GXPathFillRule::winding);
    const float own_scale = transform_ ? transform_->scale() : 1;
    // The amount is in the path's own units, so both scales apply: 2 at bitmap scale 3 and own
    // scale 0.5 gives 3.
    bitmap->apply_distance_rendering(static_cast<RenderingMode>(rendering_mode_), amount_ * s * own_scale);
    return std::make_pair(bitmap->image(), r);
}

// There is no early return for an empty path as in fill(): clipping to nothing still has to cut
// away what is drawn later.
void Path::clip(GXContext& context) const {
    if (rendering_mode_ <= RenderingMode::aliased) {
        context.set_aliasing_mode(rendering_mode_ == RenderingMode::aliased);
        GXPath shape = ::QX::Path::platform_copy(path_);
        if (transform_ && !transform_->is_identity()) shape = shape.transformed(to_gx(*transform_));
        context.clip_to_path(shape, eo_fill_ ? GXPathFillRule::evenOdd : GXPathFillRule::winding);
        return;
    }
    const auto mask = make_image_mask(context);
    // No mask means no coverage, so the clip closes completely.
    if (!mask) context.clip_to_rect(Rect());
    else context.clip_to_mask(mask->second, mask->first);
}

void Path::fill(GXContext& context, const Fill::Color& color) const {
    if (is_empty()) return;
    if (rendering_mode_ <= RenderingMode::aliased) {
        context.set_aliasing_mode(rendering_mode_ == RenderingMode::aliased);
        context.set_fill_color(color);
        GXPath shape = ::QX::Path::platform_copy(path_);
        if (transform_ && !transform_->is_identity()) shape = shape.transformed(to_gx(*transform_));
        context.fill_path(shape, eo_fill_ ? GXPathFillRule::evenOdd : GXPathFillRule::winding);
        return;
    }
    if (const auto mask = make_image_mask(context)) context.fill_through_mask(mask->first, mask->second, color);
}

// ---- archive and description ----

void Path::encode(ProtobufEncoder& encoder) const {
    encode_path_fields(encoder, path_, transform_);
    if (eo_fill_) {
        encoder.key(3, wire_varint);
        encoder.encode_varint(1);
    }
    // The mode is written even when zero, while the fill rule and the amount are left out at their
    // defaults.
    encoder.key(4, wire_varint);
    encoder.encode_varint(rendering_mode_);
    if (amount_ != 0) encoder.float_field(5, amount_);
}

void Path::decode(Decoder& decoder) {
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1:
            // The old path is released only once a new one has been decoded, so a failed field
            // leaves the present path in place. The decoded path arrives with its reference, which
            // the destructor later gives up.
            if (const auto decoded = decode_path_field(decoder, field)) {
                ::QX::Path::call_release(path_);
                path_ = *decoded;
            }
            break;
        case 2: transform_ = decoder.affine_transform_field(field); break;
        case 3: eo_fill_ = decoder.bool_field(field); break;
        case 4: {
            const uint64_t mode = decoder.uint_field(field);
            if (mode < rendering_mode_count) rendering_mode_ = static_cast<uint8_t>(mode);
            break;
        }
        case 5: amount_ = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void Path::attributes(XML::Element& element) const {
    using namespace XML;
    element.set("path", std::make_shared<Value::Path>(path_));
    if (transform_) {
        const AffineTransform& t = *transform_;
        element.set("transform", std::make_shared<Value::Transform>(t.a, t.b, t.c, t.d, t.tx, t.ty));
    }
    if (eo_fill_) element.set("eo-fill", true);
    element.set_rendering_mode(rendering_mode_, amount_);
}

// ---- reduction ----

bool Path::simplify(Visitor& visitor) const {
    if (!path_primitives_enabled()) return false;
    // Lives on this stack frame; the callbacks reach it through the context pointer only while
    // apply_shape runs.
    Simplifier simplifier{visitor, transform_ ? *transform_ : AffineTransform::identity(), rendering_mode_, amount_};
    return ::QX::Path::apply_shape(path_, ::QX::Path::shape_no_lines, &simplifier, Simplifier::fill_callback);
}

// Starts directly in stroke_callback, since the stroke is already known, and takes only solid
// strokes under a uniform scale.
bool StrokeablePath::simplify(const Stroke& stroke, Visitor& visitor) const {
    if (!path_primitives_enabled()) return false;
    if (line_width <= 0) {
        visitor.visit(empty_primitive());
        // Counts as handled: the empty primitive is the whole result.
        return true;
    }
    if (dash_count != 0) return false;
    const AffineTransform t = transform ? *transform : AffineTransform::identity();
    if (!is_conformal(t)) return false;
    Simplifier simplifier{visitor, t, uint8_t(stroke.aliased ? 1 : 0), 0};
    simplifier.stroking = true;
    simplifier.line_width = line_width;
    simplifier.cap = qx_line_cap(stroke.cap);
    // A plain cast, so the values of LineJoin must agree with those of QXLineJoin.
    simplifier.join = static_cast<QXLineJoin>(stroke.join);
    simplifier.miter_limit = stroke.miter_limit;
    // Not multiplied by the transform's scale: visit_stroked_path likewise puts a width here that
    // has been scaled already.
    simplifier.stroke_width = line_width;
    return ::QX::Path::apply_shape(path, 0, &simplifier, Simplifier::stroke_callback);
}

} // namespace QX::Coverage
