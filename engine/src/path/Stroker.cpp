/*
 * Takes path elements one at a time and sends the stroke's outline on to another consumer. A
 * segment's left offset goes out at once, while its right offset is stored in opposite_ and sent
 * in reverse when the subpath ends. The element methods drive the state and pass lines and cubics
 * to the segment methods, which join each one to the previous segment through last_direction_ and
 * last_tangent_ before replacing them. Segments and closes that come before the first moveto are
 * dropped, and endpath is needed at the end to finish an open subpath.
 */
#include "path/Stroker.h"

#include "path/OffsetCurves.h"
#include "path/OutlineGeometry.h"

#include <GXGraphicsInternal/EightLanes.h>

#include <atomic>
#include <cmath>

// The fitting once more for processors with 256-bit vectors, its operations in the same
// order and none fused, so its outlines are the same to the bit.
#if defined(__x86_64__)
namespace GX::wide {
GX_BEGIN_EIGHT_LANES
#include "path/OffsetCurvesSteps.h"
GX_END_EIGHT_LANES
} // namespace GX::wide
#endif

namespace GX {

namespace {

// Relaxed access is enough: the flag guards no other data, and both fittings give the same
// outlines whichever value a thread sees.
std::atomic<bool> wide_allowed{true};

constexpr double kappa = quarter_circle_handle;
// A pen this thin (squared half-width) draws every cap butt: a cap would not show.
constexpr double cap_squared_half_width = 0.0025;
// Room for the right side of a typical subpath, taken when the first one starts, so that
// recording it does not grow the list element by element.
constexpr size_t initial_opposite_capacity = 64;

} // namespace

// Half the width is folded into the pen columns, so off and ext need no further scaling: with the
// identity transform and width 2, travel along (1, 0) gives off (0, 1) and ext (1, 0). A negative
// determinant marks a mirrored pen; pen_tangent then negates its result, without which ext would
// point against the travel and caps would face inwards.
stroker::stroker(const GXAffineTransform& t, double flatness, double width, QXLineCap cap, QXLineJoin join,
                 double miter_limit, QX::Path::Consumer& consumer)
    : A_{t.a * width / 2, t.b * width / 2}, C_{t.c * width / 2, t.d * width / 2},
      pen_flipped_(A_.x * C_.y < A_.y * C_.x), width_(width),
      // Caps and joins outside the enumerations are drawn as butt and miter.
      cap_(cap < kQXLineCapCount ? cap : kQXLineCapButt), join_(join < kQXLineJoinCount ? join : kQXLineJoinMiter),
      miter_limit_(miter_limit), flatness_(flatness), tolerance_(offset_tolerance(flatness)), consumer_(consumer) {}

Vector stroker::offset_normal(const Cubic& cubic, double t, Vector* derivative) const {
    const Vector d = cubic.derivative(t);
    if (derivative) *derivative = d;
    return off(pen_tangent(d));
}

void stroker::begin_stroking() {
    state_ = stroking;
    opposite_.reserve(initial_opposite_capacity);
}

// Returns false for a segment too short to have a direction, and the caller then leaves current_
// alone, so a run of tiny steps is measured from one point until it adds up to a usable segment.
bool stroker::add_line_segment(Point p0, Point p1) {
    const Vector d = p1 - p0;
    if (d.squared_length() <= degenerate_squared_length) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector t = pen_tangent(d);
    const Vector o = off(t);
    if (state_ == stroking) {
        // The join reads last_direction_ and last_tangent_ of the previous segment, so it has to
        // run before they are overwritten below.
        add_join(p0, d, t);
    } else {
        begin_stroking();
        first_direction_ = d;
        first_tangent_ = t;
        consumer_.moveto(p0 + o);
    }
    last_direction_ = d;
    last_tangent_ = t;
    // A recorded line holds the point where its right side starts; the far end is kept only in
    // latest_opposite_, because the next join or the cap supplies it.
    push_opposite_element(OppositeKind::line, p0 + o * -1);
    consumer_.lineto(p1 + o);
    latest_opposite_ = p1 + o * -1;
    return true;
}

bool stroker::add_cubic_segment(const Cubic& C) {
    // A cubic is degenerate only when all three control legs are short; a loop that ends where it
    // began is still stroked.
    if ((C.p1 - C.p0).squared_length() <= degenerate_squared_length &&
        (C.p2 - C.p1).squared_length() <= degenerate_squared_length &&
        (C.p3 - C.p2).squared_length() <= degenerate_squared_length) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector d0 = C.derivative(0);
    const Vector t0 = pen_tangent(d0);
    if (state_ == stroking) {
        add_join(C.p0, d0, t0);
    } else {
        begin_stroking();
        first_direction_ = d0;
        first_tangent_ = t0;
        consumer_.moveto(C.p0 + off(t0));
    }
    last_direction_ = C.derivative(1);
    last_tangent_ = pen_tangent(last_direction_);
#if defined(__x86_64__)
    if (wide_fitting()) {
        wide::OffsetCurves<stroker, true>(*this).add(C);
        return true;
    }
#endif
    OffsetCurves<stroker, true>(*this).add(C);
    return true;
}

bool stroker::wide_fitting() {
    // The processor check must hold before any wide code runs, as 256-bit instructions fault on
    // processors without them.
    return gxpixel::processorHasEightLanes() && wide_allowed.load(std::memory_order_relaxed);
}

void stroker::allow_wide_fitting(bool allow) { wide_allowed.store(allow, std::memory_order_relaxed); }

void stroker::add_bevel_join(Point P, Vector o_old, Vector o_new, bool right, bool shortj) {
    // Offsets closer than the fitting tolerance need no join, so nearly smooth segments simply run
    // on.
    if ((o_old - o_new).squared_length() < tolerance_ * tolerance_) return;
    latest_opposite_ = P + o_new * -1;
    push_opposite_element(OppositeKind::line, P + o_old * -1);
    // On the inner side of the turn the outline passes through the corner itself when a neighbour
    // is shorter than the pen's offset. A right turn has its inner side on the recorded list, a
    // left turn on the consumer.
    if (shortj) {
        if (right) {
            push_opposite_element(OppositeKind::line, P);
        } else {
            consumer_.lineto(P);
        }
    }
    consumer_.lineto(P + o_new);
}

void stroker::add_join(Point P, Vector d_new, Vector t_new) {
    const Vector d_old = last_direction_, t_old = last_tangent_;
    const Vector o_old = off(t_old), o_new = off(t_new);
    const bool shortj = o_old.length() > d_old.length() || o_new.length() > d_new.length();
    const bool right = t_old.x * t_new.y - t_old.y * t_new.x < 0;
    switch (join_) {
    case kQXLineJoinMiter: {
        if ((o_old - o_new).squared_length() < corner_squared_gap) break;
        // Squared, the test needs no root or angle: a right-angle turn has a dot product of 0, so
        // a limit of 1.4 gives 1.96 < 2 and falls through to the bevel, while 1.5 gives 2.25 and
        // keeps the miter.
        latest_opposite_ = P + o_new * -1;
        // 1 / cos(turn / 2) is the miter's length over the width.
        if (miter_limit_ * miter_limit_ * (1 + dot(t_old, t_new)) < 2) break;
        push_opposite_element(OppositeKind::line, P + o_old * -1);
        if (right) {
            if (shortj) push_opposite_element(OppositeKind::line, P);
            if (const auto X = intersection({P + o_old, d_old}, {P + o_new, d_new})) consumer_.lineto(*X);
            consumer_.lineto(P + o_new);
        } else {
            if (const auto X = intersection({P + o_old * -1, d_old}, {P + o_new * -1, d_new})) {
                push_opposite_element(OppositeKind::line, *X);
            }
            if (shortj) consumer_.lineto(P);
            consumer_.lineto(P + o_new);
        }
        return;
    }
    case kQXLineJoinRound: {
        if ((o_old - o_new).squared_length() < corner_squared_gap) break;
        latest_opposite_ = P + o_new * -1;
        const double k = round_join_handle(t_old, t_new);
        const Vector c1 = o_old + ext(t_old) * k;
        const Vector c2 = o_new - ext(t_new) * k;
        // When the tangents almost cancel, the sign of the turn is unreliable, so a near reversal
        // takes the recorded side whichever way it seems to turn.
        if (right && (t_old + t_new).length() >= reversal_length) {
            push_opposite_element(OppositeKind::line, P + o_old * -1);
            if (shortj) push_opposite_element(OppositeKind::line, P);
            consumer_.cubeto(P + c1, P + c2, P + o_new);
        } else {
            // Pushed in travel order as second handle, first handle, end point, because
            // unroll_path reads the triple as a cubic running back from the new offset to the old
            // one.
            push_opposite_element(OppositeKind::curve, P + c2 * -1);
            push_opposite_element(OppositeKind::curve, P + c1 * -1);
            push_opposite_element(OppositeKind::curve, P + o_old * -1);
            if (shortj) consumer_.lineto(P);
            consumer_.lineto(P + o_new);
        }
        return;
    }
    default: break;
    }
    add_bevel_join(P, o_old, o_new, right, shortj);
}

// Draws from P + off(t), where the outline already stands, round to P - off(t), with t pointing
// out of the stroke. The start cap is therefore given the negated first tangent, and ends on the
// point of the opening moveto.
void stroker::add_cap(Point P, Vector t, bool at_end) {
    const Vector o = off(t), e = ext(t);
    const QXLineCap cap = o.squared_length() <= cap_squared_half_width ? kQXLineCapButt : cap_;
    const bool pointed = cap == kQXLineCapOutwardsTriangle || (cap == kQXLineCapForwardsTriangle && at_end) ||
                         (cap == kQXLineCapBackwardsTriangle && !at_end);
    const bool notched = cap == kQXLineCapInwardsTriangle || (cap == kQXLineCapForwardsTriangle && !at_end) ||
                         (cap == kQXLineCapBackwardsTriangle && at_end);
    if (cap == kQXLineCapRound) {
        consumer_.cubeto(P + o + e * kappa, P + e + o * kappa, P + e);
        consumer_.cubeto(P + e - o * kappa, P - o + e * kappa, P + o * -1);
    } else if (cap == kQXLineCapSquare) {
        consumer_.lineto(P + e + o);
        consumer_.lineto(P + e - o);
        consumer_.lineto(P + o * -1);
    } else if (pointed) {
        consumer_.lineto(P + e);
        consumer_.lineto(P + o * -1);
    } else if (notched) {
        consumer_.lineto(P + e + o);
        consumer_.lineto(P);
        consumer_.lineto(P + e - o);
        consumer_.lineto(P + o * -1);
    } else {
        consumer_.lineto(P + o * -1);
    }
}

void stroker::add_point(Point P, Vector v) {
    // Caps that only end a line draw no dot.
    if (cap_ == kQXLineCapButt || cap_ == kQXLineCapOutwardsTriangle || cap_ == kQXLineCapForwardsTriangle ||
        cap_ == kQXLineCapBackwardsTriangle) {
        return;
    }
    // With no direction at all, the tangent, off and ext would be zero and the dot would collapse
    // to a point, so a diagonal is used.
    if (v.x == 0 && v.y == 0) v = {1, 1};
    const Vector t = pen_tangent(v);
    const Vector o = off(t), e = ext(t);
    if (cap_ == kQXLineCapRound) {
        consumer_.moveto(P + o);
        consumer_.cubeto(P + o + e * kappa, P + e + o * kappa, P + e);
        consumer_.cubeto(P + e - o * kappa, P - o + e * kappa, P + o * -1);
        consumer_.cubeto(P - o - e * kappa, P - e - o * kappa, P + e * -1);
        consumer_.cubeto(P - e + o * kappa, P + o - e * kappa, P + o);
    } else if (cap_ == kQXLineCapSquare) {
        consumer_.moveto(P + o - e);
        consumer_.lineto(P + o + e);
        consumer_.lineto(P + e - o);
        consumer_.lineto(P - e - o);
    } else { // inwards triangle
        consumer_.moveto(P + o);
        consumer_.lineto(P + e);
        consumer_.lineto(P + o * -1);
    }
    consumer_.closepath();
}

// The order makes one continuous contour. For a line from (0, 0) to (10, 0) with an identity pen
// of width 2 and butt caps, (0, 1) and (10, 1) are already out; the end cap adds (10, -1), the
// replay (0, -1) and the start cap (0, 1). A subpath that is only started draws nothing here,
// though closepath gives it a dot.
void stroker::end_contour() {
    if (state_ == stroking) {
        add_cap(current_, last_tangent_, true);
        unroll_path();
        add_cap(subpath_start_, first_tangent_ * -1, false);
        consumer_.closepath();
    } else if (state_ == degenerate) {
        add_point(subpath_start_, pending_ - subpath_start_);
    }
}

void stroker::unroll_path() {
    size_t i = opposite_.size();
    while (i-- > 0) {
        const OppositeElement& element = opposite_[i];
        if (element.kind == OppositeKind::curve && i >= 2) {
            consumer_.cubeto(opposite_[i - 2].point, opposite_[i - 1].point, element.point);
            // A curve uses three entries; the loop's own decrement takes the third.
            i -= 2;
        } else if (element.kind == OppositeKind::line) {
            consumer_.lineto(element.point);
        }
    }
    opposite_.clear();
}

void stroker::moveto(Point p) {
    if (state_ == degenerate || state_ == stroking) end_contour();
    state_ = started;
    subpath_start_ = current_ = pending_ = p;
}

void stroker::lineto(Point p) {
    if (state_ == idle) return;
    if (state_ == closed) state_ = started;
    pending_ = p;
    if (add_line_segment(current_, p)) current_ = p;
}

void stroker::quadto(Point c, Point p) {
    if (state_ == idle) return;
    if (state_ == closed) state_ = started;
    pending_ = p;
    // Raises the quadratic to the same curve as a cubic: from (0, 0) with control (3, 0) to (3,
    // 3), the handles become (2, 0) and (3, 1).
    if (add_cubic_segment(Cubic(current_, c + (current_ - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p))) current_ = p;
}

void stroker::cubeto(Point c1, Point c2, Point p) {
    if (state_ == idle) return;
    if (state_ == closed) state_ = started;
    pending_ = p;
    if (add_cubic_segment(Cubic(current_, c1, c2, p))) current_ = p;
}

void stroker::closepath() {
    switch (state_) {
    case idle:
    case closed: return;
    case stroking:
        // Does nothing if the subpath already returned to its start; the join below then links the
        // last real segment to the first.
        add_line_segment(current_, subpath_start_);
        current_ = subpath_start_;
        add_join(subpath_start_, first_direction_, first_tangent_);
        consumer_.closepath();
        // The closing join may have moved latest_opposite_ to the first segment's offset, so the
        // second contour can only start after it.
        consumer_.moveto(latest_opposite_);
        unroll_path();
        consumer_.closepath();
        break;
    case started:
    case degenerate:
        add_point(subpath_start_, pending_ - subpath_start_);
        current_ = subpath_start_;
        break;
    }
    state_ = closed;
    pending_ = subpath_start_;
}

void stroker::endpath() {
    if (state_ == degenerate || state_ == stroking) end_contour();
    consumer_.endpath();
}

} // namespace GX
