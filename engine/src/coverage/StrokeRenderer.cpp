#include "coverage/StrokeRenderer.h"

#include "base/Half.h"
#include "coverage/Coverage.h"
#include "geometry/Bounds.h"
#include "geometry/PointMath.h"
#include "gpu/ShaderGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace QX {

namespace {

constexpr float sqrt2 = 1.41421356f;

// The paint reads the stroke's coverage as a filled path's: the share in green, whole.
constexpr uint32_t filled_coverage = 1;

// The coverage state of the stroke draws: the cap in bits 0-2, the join in bits 3-4 and
// bit 6 when the points' alphas vary.
constexpr unsigned join_shift = 3, aliased_shift = 5, varying_alpha_shift = 6;

// Particles drawn at once: a buffer of 80 kB.
constexpr size_t particles_per_draw = 4096;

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

// How far in pixels, along x and along y, a point a unit away from a centre in the stroke's
// space may lie: the lengths of the linear part's rows. (Its columns, the per-axis scale,
// fall short under a skew: there a pen's corner reaches further across than either axis.)
struct PixelReach {
    float x, y;
};
PixelReach pixel_reach(const AffineTransform& m) {
    return {float(std::sqrt(m.a * m.a + m.c * m.c)), float(std::sqrt(m.b * m.b + m.d * m.d))};
}

// The pass's pixels of the stroke's bounds: only what lies in the pass, so that far points
// never reach them.
Bounds pixel_bounds(const RenderPass& pass, Rect covered) {
    if (!pass.bounds.is_infinite()) covered.intersect(Coverage::pass_rect(pass));
    if (!(covered.size.x > 0) || !(covered.size.y > 0)) return Bounds();
    Bounds bounds(covered);
    bounds.intersect(pass.bounds);
    return bounds;
}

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
    const PixelReach reach = pixel_reach(linear);
    extent_x_ = reach.x * sqrt2;
    extent_y_ = reach.y * sqrt2;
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

StrokeParticles::StrokeParticles(RenderPass& pass, RenderState state, const AffineTransform& linear, float radius,
                                 uint64_t image_count)
    : pass_(pass), state_(state), linear_(linear), image_count_(std::max<uint64_t>(image_count, 1)) {
    // A frame's corner lies up to √2 times its larger half side from its centre.
    const PixelReach reach = pixel_reach(linear);
    reach_x_ = reach.x * radius * sqrt2;
    reach_y_ = reach.y * radius * sqrt2;
    particles_.reserve(particles_per_draw);
}

StrokeParticles::~StrokeParticles() { flush(); }

Rect StrokeParticles::bounds() const {
    if (!has_bounds_ || !(max_.x > min_.x) || !(max_.y > min_.y)) return Rect();
    return Rect::from_bounds(min_, max_);
}

void StrokeParticles::add_particle(Point2f position, Point2f axis, float alpha, float stretch, uint64_t image_index) {
    // A particle of no size or no alpha covers nothing; one whose values are not numbers, or
    // do not fit the program's halves, has no place.
    const float length = std::hypot(axis.x, axis.y);
    alpha = std::min(alpha, 1.0f);
    const half axis_x(axis.x), axis_y(axis.y), stretched(stretch), faded(alpha);
    if (!(length > 0) || !(alpha > 0) || stretch == 0 || !std::isfinite(position.x) || !std::isfinite(position.y) ||
        !std::isfinite(float(axis_x)) || !std::isfinite(float(axis_y)) || !std::isfinite(float(stretched)))
        return;
    const Point2f at = apply(linear_, position);
    const float grow = length * std::max(std::fabs(stretch), 1.0f);
    const Point2f lo{at.x - reach_x_ * grow, at.y - reach_y_ * grow};
    const Point2f hi{at.x + reach_x_ * grow, at.y + reach_y_ * grow};
    if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) || !std::isfinite(hi.y)) return;
    min_ = has_bounds_ ? Point2f{std::min(min_.x, lo.x), std::min(min_.y, lo.y)} : lo;
    max_ = has_bounds_ ? Point2f{std::max(max_.x, hi.x), std::max(max_.y, hi.y)} : hi;
    has_bounds_ = true;
    if (alpha != 1) varying_alpha_ = true;
    const auto frame = uint32_t(std::min<uint64_t>({image_index, image_count_ - 1, UINT32_MAX}));
    particles_.push_back({position.x, position.y, axis_x.bits, axis_y.bits, stretched.bits, faded.bits, frame});
    if (particles_.size() == particles_per_draw) flush();
}

void StrokeParticles::flush() {
    if (particles_.empty()) return;
    const uint32_t count = uint32_t(particles_.size());
    const BufferRegion region = upload(pass_.frame(), particles_.data(), count * sizeof(StrokeParticle));
    Bounds bounds(this->bounds());
    bounds.intersect(pass_.bounds);
    if (region.buffer && !bounds.is_empty()) {
        pass_.bind_segments(region);
        RenderState state = state_;
        if (varying_alpha_) state |= RenderState(1) << (coverage_state_shift + varying_alpha_shift);
        constexpr uint32_t quad_indices = 4;
        pass_.draw_indexed_primitives(state, bounds, PrimitiveType::triangle_strip, pass_.device().path_quad_region(),
                                      quad_indices, count);
        pass_.segments = {};
        drawn_ += count;
    }
    particles_.clear();
}

bool draw_stroke(RenderPass& pass, const Coverage::StrokeGenerator& generator, const Coverage::StrokeInfo& info,
                 Path::Renderer::Paint& paint, const AffineTransform& transform) {
    const bool particles = info.kind == Coverage::particle_stroke;
    if (info.kind != Coverage::line_stroke && !(particles && info.image && info.image->width && info.image->height))
        return false;
    // The generator works in the space of the linear part, the translation moved into it. A
    // linear part that flattens the plane onto a line leaves the pen no area.
    AffineTransform linear = transform;
    linear.tx = linear.ty = 0;
    AffineTransform inverse = linear;
    if (!inverse.invert()) return false;
    const GX::Vector offset{inverse.a * transform.tx + inverse.c * transform.ty,
                            inverse.b * transform.tx + inverse.d * transform.ty};
    RenderFrame& frame = pass.frame();
    RenderParams params;
    params.frame = &frame;

    const float largest =
        float(std::max({std::abs(linear.a), std::abs(linear.b), std::abs(linear.c), std::abs(linear.d)}));
    const float sx = pass.device_scale[0], sy = pass.device_scale[1];
    StrokeGlobals globals{{float(linear.a) * sx, -float(linear.b) * sy},
                          {float(linear.c) * sx, -float(linear.d) * sy},
                          {-1, 1}};
    globals.depth = pass.draw_depth;
    globals.inverse_largest = largest > 0 ? 1 / largest : 0;
    uint32_t coverage_state = uint32_t(info.cap) | uint32_t(info.join) << join_shift;
    if (info.aliased) coverage_state |= 1u << aliased_shift;
    RenderState state = (RenderState(coverage_state) << coverage_state_shift) | blend_bits(info.blend);
    if (pass.kind == RenderPass::second_kind) state |= second_pass_kind_bit;

    Rect covered;
    if (particles) {
        // A frame's size in the stroke's space, and its radius with the texel of margin its
        // quad fades out over on every side.
        const uint64_t count = std::max<uint64_t>(info.image_count, 1);
        const float frame_width = float(info.image->width) / float(count) * info.image_scale;
        const float frame_height = float(info.image->height) * info.image_scale;
        globals.frame_size[0] = frame_width;
        globals.frame_size[1] = frame_height;
        globals.frame_fraction = 1 / float(count);
        const float radius = 0.5f * (std::max(frame_width, frame_height) + 2 * std::fabs(info.image_scale));
        pass.bind_parameters(upload(frame, &globals, sizeof globals));
        constexpr uint8_t linear_sampler = 2;
        pass.set_texture(0, info.image, linear_sampler);
        uint64_t drawn = 0;
        {
            StrokeParticles stream(pass, state | Program::stroke_particles, linear, radius, count);
            generator.generate(stream, offset, params, linear, Coverage::pass_rect(pass));
            stream.flush();
            covered = stream.bounds();
            drawn = stream.drawn();
        }
        pass.set_texture(0, nullptr);
        if (drawn == 0) return false;
    } else {
        StrokeLines lines(linear, info.miter_limit);
        generator.generate(lines, offset, params, linear, Coverage::pass_rect(pass));
        lines.finish();
        const std::vector<StrokeLinePoint>& points = lines.points();
        covered = lines.bounds();
        const Bounds bounds = pixel_bounds(pass, covered);
        if (points.size() < 4 || bounds.is_empty()) return false;

        pass.bind_parameters(upload(frame, &globals, sizeof globals));
        pass.bind_segments(upload(frame, points.data(), points.size() * sizeof(StrokeLinePoint)));
        if (lines.varying_alpha()) state |= RenderState(1) << (coverage_state_shift + varying_alpha_shift);
        const IndexRegion quad = pass.device().path_quad_region();
        constexpr uint32_t quad_indices = 4;
        const uint32_t count = uint32_t(points.size());
        pass.draw_indexed_primitives(state | Program::stroke_lines, bounds, PrimitiveType::triangle_strip, quad,
                                     quad_indices, count - 3);
        if (lines.has_joins())
            pass.draw_indexed_primitives(state | Program::stroke_joins, bounds, PrimitiveType::triangle_strip, quad,
                                         quad_indices, count - 2);
        pass.segments = {};
    }

    const Bounds bounds = pixel_bounds(pass, covered);
    if (bounds.is_empty()) return false;
    Path::Renderer resolve(pass, false, 0, 0, nullptr, 0);
    paint.fill(resolve, bounds, filled_coverage);
    return true;
}

} // namespace QX
