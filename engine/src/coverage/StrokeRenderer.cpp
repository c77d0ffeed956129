#include "coverage/StrokeRenderer.h"

#include "base/Half.h"
#include "coverage/Coverage.h"
#include "geometry/Bounds.h"
#include "geometry/PointMath.h"
#include "gpu/ShaderGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QX {

namespace {

constexpr float sqrt2 = 1.41421356f;

// The paint reads the stroke's coverage as a filled path's: the share in green, whole.
constexpr uint32_t filled_coverage = 1;

// The coverage state of the stroke draws: the cap in bits 0-2, the join in bits 3-4 and
// bit 6 when the points' alphas vary.
constexpr unsigned join_shift = 3, aliased_shift = 5, varying_alpha_shift = 6;

// The stroke programs' globals: the linear part of the transform scaled to clip space
// (y up) and the clip-space origin, what particles need (none here), the draw depth, and
// one over the linear part's largest entry.
struct StrokeGlobals {
    float axis_x[2], axis_y[2], origin[2];
    float frame_size[2] = {0, 0};
    float depth = 0;
    float frame_fraction = 0;
    float inverse_largest = 0;
};
static_assert(sizeof(StrokeGlobals) == 44);

Point2f apply(const AffineTransform& m, Point2f p) {
    return {float(m.a * p.x + m.c * p.y + m.tx), float(m.b * p.x + m.d * p.y + m.ty)};
}

BufferRegion upload(RenderFrame& frame, const void* bytes, uint64_t size) {
    BufferRegion region = frame.alloc_buffer_region(size, 4, 0);
    if (region.buffer) std::memcpy(region.data(), bytes, size);
    return region;
}

} // namespace

StrokeLines::StrokeLines(const AffineTransform& linear, float miter_limit)
    : linear_(linear), miter_factor_(std::max(miter_limit, 1.0f)) {
    const AffineTransform::Scale2 s = linear.scale2();
    extent_x_ = s.x * sqrt2;
    extent_y_ = s.y * sqrt2;
}

Rect StrokeLines::bounds() const {
    if (!has_bounds_ || !(max_.x > min_.x) || !(max_.y > min_.y)) return Rect();
    return Rect::from_bounds(min_, max_);
}

bool StrokeLines::add_point(Point2f position, const Stroke::Point& value, int16_t code) {
    if (value.half_width > 0 && code != StrokeLinePoint::tangent) {
        // A point where the subpath already is adds no segment.
        if (subpath_count_ > 0) {
            const StrokeLinePoint& last = points_.back();
            if (last.x == position.x && last.y == position.y) return false;
        }
        float reach = value.half_width;
        if (code == StrokeLinePoint::miter) reach *= miter_factor_;
        const Point2f at = apply(linear_, position);
        const Point2f lo{at.x - extent_x_ * reach, at.y - extent_y_ * reach};
        const Point2f hi{at.x + extent_x_ * reach, at.y + extent_y_ * reach};
        min_ = has_bounds_ ? Point2f{std::min(min_.x, lo.x), std::min(min_.y, lo.y)} : lo;
        max_ = has_bounds_ ? Point2f{std::max(max_.x, hi.x), std::max(max_.y, hi.y)} : hi;
        has_bounds_ = true;
        if (value.alpha != 1) varying_alpha_ = true;
    }
    if (subpath_count_ == 0) subpath_start_ = points_.size();
    append({position.x, position.y, value.half_width, half(value.alpha).bits, code});
    ++subpath_count_;
    return true;
}

void StrokeLines::moveto(Point2f position, const Stroke::Point& value) {
    finish_subpath(false, LineJoin::round);
    pending_ = true;
    pending_position_ = position;
    pending_value_ = value;
    skipping_ = false;
}

void StrokeLines::skipto(Point2f position, const Stroke::Point& value) {
    pending_ = false;
    skipping_ = true;
    skip_position_ = position;
    skip_value_ = value;
}

void StrokeLines::tangent(Point2f direction, Stroke::Tangent which) {
    if (which == Stroke::Tangent::start) start_tangent_ = direction;
    else end_tangent_ = direction;
}

void StrokeLines::lineto(Point2f position, const Stroke::Point& value, LineJoin join) {
    if (pending_) {
        add_point(pending_position_ - start_tangent_, pending_value_, StrokeLinePoint::tangent);
        add_point(pending_position_, pending_value_, StrokeLinePoint::round);
        pending_ = false;
    }
    if (skipping_) {
        // The lines before the skip end here; the next start where the skip ends.
        add_point({0, 0}, Stroke::Point{0, 1}, StrokeLinePoint::no_join);
        add_point(skip_position_, skip_value_, StrokeLinePoint::round);
        skipping_ = false;
    }
    // The subpath's last point turns into a corner unless it starts the lines (after a
    // tangent point or a break).
    const bool corner = subpath_count_ >= 2 && points_[points_.size() - 2].code >= StrokeLinePoint::miter;
    if (add_point(position, value, int16_t(join)) && corner) joins_ = true;
}

void StrokeLines::closepath(LineJoin join) { finish_subpath(true, join); }

void StrokeLines::finish_subpath(bool closed, LineJoin join) {
    if (subpath_count_ == 0) return;
    if (subpath_count_ == 1) {
        points_.resize(subpath_start_);
    } else if (subpath_count_ == 2 && points_[subpath_start_].code != StrokeLinePoint::tangent) {
        // A point after a break, and nothing after it: nothing to draw.
        points_.resize(subpath_start_);
    } else if (subpath_count_ == 2) {
        // A dot: the point again, a segment of no length that its caps draw.
        StrokeLinePoint dot = points_.back();
        dot.code = StrokeLinePoint::round;
        append(dot);
        StrokeLinePoint after = dot;
        after.x += end_tangent_.x;
        after.y += end_tangent_.y;
        after.code = StrokeLinePoint::tangent;
        append(after);
    } else if (closed && subpath_count_ >= 4 && points_[subpath_start_].code == StrokeLinePoint::tangent) {
        // The start joins the end: the tangent point becomes the point before the closing
        // one, the start takes the closing join, and the second point follows the end, so
        // that neither end has a cap.
        StrokeLinePoint& before = points_[subpath_start_];
        before = points_[points_.size() - 2];
        before.code = StrokeLinePoint::no_join;
        points_[subpath_start_ + 1].code = int16_t(join);
        joins_ = true;
        StrokeLinePoint second = points_[subpath_start_ + 2];
        second.code = StrokeLinePoint::no_join;
        append(second);
    } else {
        StrokeLinePoint& last = points_.back();
        last.code = StrokeLinePoint::round;
        StrokeLinePoint after = last;
        after.x += end_tangent_.x;
        after.y += end_tangent_.y;
        after.code = StrokeLinePoint::tangent;
        append(after);
    }
    subpath_count_ = 0;
}

bool draw_stroke(RenderPass& pass, const Coverage::StrokeGenerator& generator, const Coverage::StrokeInfo& info,
                 Path::Renderer::Paint& paint, const AffineTransform& transform) {
    if (info.kind != Coverage::line_stroke) return false;
    // The generator works in the space of the linear part, the translation moved into it.
    AffineTransform linear = transform;
    linear.tx = linear.ty = 0;
    AffineTransform inverse = linear;
    if (!inverse.invert()) inverse = linear;
    const GX::Vector offset{inverse.a * transform.tx + inverse.c * transform.ty,
                            inverse.b * transform.tx + inverse.d * transform.ty};

    StrokeLines lines(linear, info.miter_limit);
    RenderParams params;
    params.frame = &pass.frame();
    generator.generate(lines, offset, params, linear, Coverage::pass_rect(pass));
    lines.finish();

    const std::vector<StrokeLinePoint>& points = lines.points();
    // Only what lies in the pass, so that far points never reach the pixel bounds.
    Rect covered = lines.bounds();
    if (!pass.bounds.is_infinite()) covered.intersect(Coverage::pass_rect(pass));
    if (points.size() < 4 || !(covered.size.x > 0) || !(covered.size.y > 0)) return false;
    Bounds bounds(covered);
    bounds.intersect(pass.bounds);
    if (bounds.is_empty()) return false;

    RenderFrame& frame = pass.frame();
    const float largest =
        float(std::max({std::abs(linear.a), std::abs(linear.b), std::abs(linear.c), std::abs(linear.d)}));
    const float sx = pass.device_scale[0], sy = pass.device_scale[1];
    StrokeGlobals globals{{float(linear.a) * sx, -float(linear.b) * sy},
                          {float(linear.c) * sx, -float(linear.d) * sy},
                          {-1, 1}};
    globals.depth = pass.draw_depth;
    globals.inverse_largest = largest > 0 ? 1 / largest : 0;
    pass.bind_parameters(upload(frame, &globals, sizeof globals));
    pass.bind_segments(upload(frame, points.data(), points.size() * sizeof(StrokeLinePoint)));

    uint32_t coverage_state = uint32_t(info.cap) | uint32_t(info.join) << join_shift;
    if (lines.varying_alpha()) coverage_state |= 1u << varying_alpha_shift;
    if (info.aliased) coverage_state |= 1u << aliased_shift;
    RenderState state = (RenderState(coverage_state) << coverage_state_shift) | blend_bits(info.blend);
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;
    const IndexRegion quad = pass.device().path_quad_region();
    constexpr uint32_t quad_indices = 4;
    const uint32_t count = uint32_t(points.size());
    pass.draw_indexed_primitives(state | Program::stroke_lines, bounds, PrimitiveType::triangle_strip, quad,
                                 quad_indices, count - 3);
    if (lines.has_joins())
        pass.draw_indexed_primitives(state | Program::stroke_joins, bounds, PrimitiveType::triangle_strip, quad,
                                     quad_indices, count - 2);
    pass.segments = {};

    Path::Renderer resolve(pass, false, 0, 0, nullptr, 0);
    paint.fill(resolve, bounds, filled_coverage);
    return true;
}

} // namespace QX
