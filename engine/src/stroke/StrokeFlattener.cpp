/*
 * Turns a path of lines and curves into the tangents, straight lines and skips that a LineConsumer
 * takes. Each end point is held back, because the miter test at a vertex needs the direction of
 * the next segment; flush_towards sends it once that is known, and flush_at_end when nothing
 * follows. tangent_sent_ is 0 until a segment is held and tangent_open_ drops at a skip; together
 * they decide whether a start or end tangent is due. moveto finishes the previous subpath, so the
 * last one needs endpath.
 */
#include "stroke/StrokeFlattener.h"

#include "geometry/Curves.h"
#include "path/Flattener.h"
#include "path/Iteration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>
#include <type_traits>

namespace QX::Stroke {

namespace {

constexpr float third = 0.33333334f;

// A subpath of no length draws a dot with the caps whose shape stands on a point: a disc, a
// square or an inwards triangle (the others only end a line).
bool draws_dots(LineCap cap) {
    return cap == LineCap::round || cap == LineCap::square || cap == LineCap::inwards_triangle;
}
// The way such a dot faces, having no direction of its own: squares stand upright, and an
// inwards triangle faces the diagonal, as the processor's stroker turns it.
Point2f dot_direction(LineCap cap) { return cap == LineCap::inwards_triangle ? Point2f{1, 1} : Point2f{1, 0}; }

} // namespace

// Widths up to 20 leave the width factor at 1, which with a flatness of 0.25 gives a subdivision
// scale of 3; a width of 40 gives 6. Clipping needs both sizes below FLT_MAX, so one huge side
// turns it off and no skipto is sent.
template <typename T>
Flattener<T>::Flattener(LineConsumer<T>& consumer, const Rect& clip, LineCap cap, LineJoin join, float miter_limit,
                        float flatness, float max_line_width)
    : consumer_(consumer), clip_min_(clip.origin), clip_max_(clip.origin + clip.size), cap_(cap), join_(join),
      miter_limit_sq_(miter_limit * miter_limit),
      subdivision_scale_(std::max(0.05f * max_line_width, 1.0f) * 0.75f / flatness), flatness_(flatness),
      clip_enabled_(clip.size.x < FLT_MAX && clip.size.y < FLT_MAX) {}

template <typename T>
bool Flattener<T>::outside(Point2f lo, Point2f hi) const {
    return lo.x > clip_max_.x || lo.y > clip_max_.y || hi.x < clip_min_.x || hi.y < clip_min_.y;
}

template <typename T>
LineJoin Flattener<T>::join_for(const T& a) const {
    if constexpr (std::is_same_v<T, Point>) {
        // A line thinner than the flatness shows no corner shape.
        if (!(a.half_width > flatness_)) return LineJoin::round;
    }
    return join_;
}

template <typename T>
void Flattener<T>::send_pending(LineJoin join) {
    consumer_.lineto(pending_position_, pending_attributes_, join);
    pending_ = false;
    emitted_ = true;
}

// Only stores the vertex, so an earlier pending one must have been sent before this or it is lost.
// With a segment to draw, the subpath no longer needs a dot.
template <typename T>
void Flattener<T>::hold(Point2f p, const T& a, LineJoin join) {
    pending_ = true;
    pending_position_ = p;
    pending_attributes_ = a;
    pending_join_ = join;
    needs_dot_ = false;
}

template <typename T>
void Flattener<T>::flush_towards(Point2f d) {
    if (!pending_) return;
    LineJoin join = pending_join_;
    if (join == LineJoin::miter && tangent_open_ && tangent_sent_ == 1)
        join = apply_miter_limit(last_direction_, d, miter_limit_sq_);
    send_pending(join);
}

// The line has no length, so the two tangents around it tell the consumer which way the dot faces.
// tangent_open_ is cleared so that moveto and endpath do not add another end tangent.
template <typename T>
void Flattener<T>::emit_dot() {
    consumer_.tangent(dot_direction(cap_), Tangent::start);
    consumer_.lineto(start_position_, start_attributes_, LineJoin::round);
    consumer_.tangent(dot_direction(cap_), Tangent::end);
    tangent_open_ = false;
    needs_dot_ = false;
    emitted_ = true;
}

// The last vertex of an open subpath has no corner, so its stored join is replaced by a round one.
template <typename T>
void Flattener<T>::flush_at_end() {
    if (at_start_ && needs_dot_) {
        emit_dot();
        return;
    }
    if (pending_) send_pending(LineJoin::round);
}

template <typename T>
void Flattener<T>::moveto(Point2f p, const T& a) {
    flush_at_end();
    if (tangent_open_ && tangent_sent_ == 1) consumer_.tangent(last_direction_, Tangent::end);
    start_position_ = position_ = p;
    start_attributes_ = attributes_ = a;
    first_direction_ = {0, 0};
    at_start_ = true;
    needs_dot_ = false;
    emitted_ = false;
    tangent_open_ = true;
    tangent_sent_ = 0;
    consumer_.moveto(p, a);
}

template <typename T>
void Flattener<T>::lineto(Point2f p, const T& a) {
    if (p == position_) {
        // Only remembers that a dot may be due: a later segment with length clears at_start_, and
        // then none is drawn.
        if (at_start_ && draws_dots(cap_)) needs_dot_ = true;
        return;
    }
    const Point2f d = p - position_;
    const Point2f from = position_;
    position_ = p;
    attributes_ = a;
    at_start_ = false;
    // The held vertex goes out even if the new line turns out to be clipped, so that the consumer
    // stands at the right point before the skipto.
    flush_towards(d);
    if (clip_enabled_ && outside(min2(from, p), max2(from, p))) {
        tangent_open_ = false;
        consumer_.skipto(p, a);
        return;
    }
    if (tangent_open_ && tangent_sent_ == 0) {
        first_direction_ = d;
        consumer_.tangent(d, Tangent::start);
    }
    hold(p, a, join_for(a));
    tangent_open_ = true;
    tangent_sent_ = 1;
    last_direction_ = d;
}

template <typename T>
void Flattener<T>::quadto(Point2f c, Point2f p, const T& a) {
    cubeto((position_ + c * 2) * third, (p + c * 2) * third, p, a);
}

template <typename T>
void Flattener<T>::cubeto(Point2f c1, Point2f c2, Point2f p, const T& a) {
    const Point2f p0 = position_;
    const T a0 = attributes_;
    if (p0 == c1 && p0 == c2 && p0 == p) {
        lineto(p, a);
        return;
    }
    const EndTangents tangents = cubic_end_tangents(p0, c1, c2, p);
    const Point2f t0 = tangents.start, t1 = tangents.end;
    position_ = p;
    attributes_ = a;
    at_start_ = false;
    flush_towards(t0);

    bool cut_per_piece = false;
    if (clip_enabled_) {
        // The box of the control points is tested first as it costs little, then the curve's own
        // tighter box. Pieces are tested one by one only if that second box is partly outside the
        // clip.
        if (outside(min2(min2(p0, c1), min2(c2, p)), max2(max2(p0, c1), max2(c2, p)))) {
            tangent_open_ = false;
            consumer_.skipto(p, a);
            return;
        }
        Point2f lo = min2(p0, p), hi = max2(p0, p);
        if (!(inside_box(c1, lo, hi) && inside_box(c2, lo, hi)))
            std::tie(lo, hi) = Path::cubic_bounds_slow(p0, c1, c2, p);
        if (outside(lo, hi)) {
            tangent_open_ = false;
            consumer_.skipto(p, a);
            return;
        }
        cut_per_piece = !(inside_box(lo, clip_min_, clip_max_) && inside_box(hi, clip_min_, clip_max_));
    }

    const uint32_t n = Path::Flattener::cubic_pieces(p0, c1, c2, p, subdivision_scale_);
    if (n == 0) return; // a curve that cannot be measured, or one that ends where it began, draws nothing
    bool skip_pending = false;
    Point2f skip_position;
    T skip_attributes;
    auto send_start_tangent = [&] {
        if (tangent_open_ && tangent_sent_ == 0) {
            first_direction_ = t0;
            consumer_.tangent(t0, Tangent::start);
            tangent_open_ = false;
        }
    };
    Point2f previous = p0;
    if (n >= 2) {
        CubicIterator<Float2> it({p0.x, p0.y}, {c1.x, c1.y}, {c2.x, c2.y}, {p.x, p.y}, static_cast<int>(n));
        const float step = 1.0f / static_cast<float>(n);
        // With n = 4 this visits the parameters 0.25, 0.5 and 0.75. The end is left to the code
        // after the loop, which uses p itself and so picks up no stepping error.
        for (uint32_t i = 1; i < n; ++i) {
            it.step();
            const Point2f q{it.point.x, it.point.y};
            const T aq = interpolate(a0, a, step * static_cast<float>(i));
            if (cut_per_piece && outside(min2(previous, q), max2(previous, q))) {
                // Each outside piece overwrites the one before, so a run of them becomes a single
                // skipto to where the run ended.
                skip_pending = true;
                skip_position = q;
                skip_attributes = aq;
                tangent_open_ = false;
                previous = q;
                continue;
            }
            // The pending vertex comes before the skipped stretch, so it is sent first; after the
            // skipto the consumer stands at the start of this piece.
            if (pending_) send_pending(pending_join_);
            if (skip_pending) {
                tangent_open_ = false;
                consumer_.skipto(skip_position, skip_attributes);
                skip_pending = false;
            }
            send_start_tangent();
            // Interior vertices of a curve are always round.
            hold(q, aq, LineJoin::round);
            previous = q;
        }
    }
    // One skipto to p also covers a skip still waiting from the loop.
    if (cut_per_piece && outside(min2(previous, p), max2(previous, p))) {
        tangent_open_ = false;
        if (pending_) send_pending(pending_join_);
        consumer_.skipto(p, a);
        return;
    }
    if (pending_) send_pending(pending_join_);
    if (skip_pending) {
        tangent_open_ = false;
        consumer_.skipto(skip_position, skip_attributes);
    }
    send_start_tangent();
    hold(p, a, join_for(a));
    tangent_open_ = true;
    tangent_sent_ = 1;
    last_direction_ = t1;
}

template <typename T>
void Flattener<T>::closepath() {
    const Point2f before = position_;
    lineto(start_position_, start_attributes_);
    // A vertex still pending here lies at the start point, where the subpath's first segment
    // follows it.
    flush_towards(first_direction_);
    LineJoin join = LineJoin::round;
    if (emitted_) {
        if (pending_join_ == LineJoin::round || pending_join_ == LineJoin::bevel) {
            join = pending_join_;
        } else {
            Point2f closing = start_position_ - before;
            // The path was already back at its start, so the closing line has no length and the
            // last segment's direction is used for the corner.
            if (closing == Point2f{0, 0}) closing = last_direction_;
            join = apply_miter_limit(closing, first_direction_, miter_limit_sq_);
        }
    }
    consumer_.closepath(join);
}

template <typename T>
void Flattener<T>::endpath() {
    flush_at_end();
    if (tangent_open_ && tangent_sent_ == 1) {
        consumer_.tangent(last_direction_, Tangent::end);
        tangent_open_ = false;
    }
}

// The member definitions are not in a header, so code using another T would not link until a line
// for it is added here.
template class Flattener<Point>;
template class Flattener<Particle>;

} // namespace QX::Stroke
