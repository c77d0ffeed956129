#pragma once

// Strokes on the GPU. A line stroke's generator flattens it into points (a half width and
// an alpha each, with the join at every vertex, breaks where it leaves the pass and the
// tangents its caps face along), which stream into one frame buffer region; every segment
// is one instance of a quad and every corner another, adding their coverage into the
// pass's coverage target with the stroke's blend (the maximum, so that overlaps cover
// once). A particle stroke's generator places copies of the stroke's image along it, each
// one instance of a textured quad whose image alpha adds in with the stroke's blend. One
// paint over the stroke's bounds then fills that coverage with the item's fill, exactly as
// a filled path's coverage is painted.

#include "coverage/PathRenderer.h"
#include "coverage/StrokeCoverage.h"
#include "geometry/Geometry.h"
#include "stroke/StrokeGeometry.h"
#include "stroke/StrokeParticles.h"

#include <cstdint>
#include <vector>

namespace QX::Coverage {

// What the stroke renderer needs of a stroke for one pass.
struct StrokeInfo {
    uint32_t kind = line_stroke;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    // The blend the coverage of the segments and joins adds up with.
    uint8_t blend = 0;
    float miter_limit = 10;
    // Whether a pixel is covered wholly or not at all, by whether most of it lies inside.
    bool aliased = false;
    // Particle strokes: the image whose alpha each particle stamps (its frames side by side,
    // image_count of them), and the size of one of its pixels in the stroke's space.
    const Texture* image = nullptr;
    uint64_t image_count = 1;
    float image_scale = 1;
};

} // namespace QX::Coverage

namespace QX {

// A point as the stroke programs read it.
struct StrokeLinePoint {
    // What a point is to its neighbours: the join there, a break or closing neighbour
    // (no join), or a tangent point before a subpath's start or after its end.
    enum Code : int16_t { miter = 0, round = 1, bevel = 2, no_join = -1, tangent = -3 };
    float x = 0, y = 0;
    float half_width = 0;
    uint16_t alpha = 0; // a half float
    int16_t code = no_join;
};
static_assert(sizeof(StrokeLinePoint) == 16);

// Collects the generator's lines as the programs read them. Positions are in the space the
// item's linear part maps to pixels; the bounds are in pixels.
class StrokeLines final : public Stroke::LineConsumer<Stroke::Point> {
public:
    StrokeLines(const AffineTransform& linear, float miter_limit);

    void closepath(LineJoin join) override;
    void moveto(Point2f position, const Stroke::Point& value) override;
    void lineto(Point2f position, const Stroke::Point& value, LineJoin join) override;
    void skipto(Point2f position, const Stroke::Point& value) override;
    void tangent(Point2f direction, Stroke::Tangent which) override;
    // Ends the open subpath, as a following moveto would.
    void finish() { finish_subpath(false, LineJoin::round); }

    const std::vector<StrokeLinePoint>& points() const { return points_; }
    // Whether any point may be a corner (which the joins program fills).
    bool has_joins() const { return joins_; }
    bool varying_alpha() const { return varying_alpha_; }
    // Pixels the segments, caps and joins may cover; empty when nothing covers any.
    Rect bounds() const;

private:
    // False when the point repeats the subpath's last one and is left out.
    bool add_point(Point2f position, const Stroke::Point& value, int16_t code);
    void append(const StrokeLinePoint& point) { points_.push_back(point); }
    void finish_subpath(bool closed, LineJoin join);

    AffineTransform linear_;
    float extent_x_, extent_y_;
    float miter_factor_;
    std::vector<StrokeLinePoint> points_;
    Point2f min_{0, 0}, max_{0, 0};
    bool has_bounds_ = false;
    bool joins_ = false;
    bool varying_alpha_ = false;
    // The subpath being collected: its first record and its number of records.
    size_t subpath_start_ = 0, subpath_count_ = 0;
    bool pending_ = false, skipping_ = false;
    Point2f pending_position_, skip_position_;
    Stroke::Point pending_value_, skip_value_;
    Point2f start_tangent_{1, 0}, end_tangent_{1, 0};
};

// A particle as the particle program reads it: its centre, its up axis (the image's top
// lies that way, the axis's length scales it), how much longer it is across that axis and
// its alpha, as halves; then the index of its frame, whole (a half holds whole numbers
// exactly only up to 2048).
struct StrokeParticle {
    float x = 0, y = 0;
    uint16_t axis_x = 0, axis_y = 0;
    uint16_t stretch = 0, alpha = 0;
    uint32_t frame = 0;
};
static_assert(sizeof(StrokeParticle) == 20);

// Draws the generator's particles into the pass's coverage target as they come, a buffer's
// worth at a time, under the state (which names the particle program). Positions are in the
// space the item's linear part maps to pixels; the bounds are in pixels.
class StrokeParticles final : public Stroke::ParticleRenderer {
public:
    // radius: half the larger side of a frame in the stroke's space, its fading margin included.
    StrokeParticles(RenderPass& pass, RenderState state, const AffineTransform& linear, float radius,
                    uint64_t image_count);
    // Draws what is left.
    ~StrokeParticles();
    StrokeParticles(const StrokeParticles&) = delete;
    StrokeParticles& operator=(const StrokeParticles&) = delete;

    void add_particle(Point2f position, Point2f axis, float alpha, float stretch, uint64_t image_index) override;
    // Draws the particles collected so far.
    void flush();

    // Pixels the particles may cover; empty when none covers any.
    Rect bounds() const;
    uint64_t drawn() const { return drawn_; }

private:
    RenderPass& pass_;
    RenderState state_;
    AffineTransform linear_;
    float reach_x_, reach_y_;
    uint64_t image_count_;
    std::vector<StrokeParticle> particles_;
    bool varying_alpha_ = false;
    Point2f min_{0, 0}, max_{0, 0};
    bool has_bounds_ = false;
    uint64_t drawn_ = 0;
};

// Draws a line or particle stroke's coverage under the transform into the pass's coverage
// target and paints it with the paint over the stroke's pixel bounds. Returns whether it
// drew: a stroke of another kind, a particle stroke without an image, or one that covers
// no pixel of the pass draws nothing.
bool draw_stroke(RenderPass& pass, const Coverage::StrokeGenerator& generator, const Coverage::StrokeInfo& info,
                 Path::Renderer::Paint& paint, const AffineTransform& transform);

} // namespace QX
