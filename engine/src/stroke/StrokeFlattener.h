#pragma once

// Turns a stroke's curves into the lines the GPU stroke renderer draws: curves subdivided
// for the flatness, parts outside the clip sent as skips, a join chosen at every vertex
// (held back one line until the direction after it is known), dots for zero-length
// round-capped subpaths and the tangents caps need.

#include "stroke/StrokeGeometry.h"

namespace QX::Stroke {

template <typename T>
class Flattener final : public PathConsumer<T> {
public:
    Flattener(LineConsumer<T>& consumer, const Rect& clip, LineCap cap, LineJoin join, float miter_limit,
              float flatness, float max_line_width);

    void endpath() override;
    void closepath() override;
    void moveto(Point2f p, const T& a) override;
    void lineto(Point2f p, const T& a) override;
    void quadto(Point2f c, Point2f p, const T& a) override;
    void cubeto(Point2f c1, Point2f c2, Point2f p, const T& a) override;

private:
    void flush_towards(Point2f direction);
    void flush_at_end();
    void send_pending(LineJoin join);
    void hold(Point2f p, const T& a, LineJoin join);
    LineJoin join_for(const T& a) const;
    void emit_dot();
    bool outside(Point2f lo, Point2f hi) const;

    LineConsumer<T>& consumer_;
    Point2f clip_min_, clip_max_;
    LineCap cap_;
    LineJoin join_;
    float miter_limit_sq_;
    float subdivision_scale_;
    float flatness_;
    bool clip_enabled_;
    bool pending_ = false;
    bool at_start_ = false;
    bool needs_dot_ = false;
    bool emitted_ = false;
    LineJoin pending_join_ = LineJoin::round;
    Point2f pending_position_;
    T pending_attributes_;
    bool tangent_open_ = true;
    uint32_t tangent_sent_ = 0;
    Point2f last_direction_;
    Point2f start_position_, first_direction_;
    T start_attributes_;
    Point2f position_;
    T attributes_;
};

extern template class Flattener<Point>;
extern template class Flattener<Particle>;

} // namespace QX::Stroke
