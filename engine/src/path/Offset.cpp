/*
 * Turns a stream of path elements into the same path moved sideways, sending each piece on as soon
 * as it is known. A moveto is only remembered; the first segment with a direction sends the real
 * one, and each later segment puts a join in front of itself. Curves go through OffsetCurves,
 * which calls back for offsets and sends its lines and cubics through this object. Closing adds
 * the missing line and the join back to the first direction.
 */
#include "path/Offset.h"

#include "path/OffsetCurves.h"
#include "path/OutlineGeometry.h"

#include <algorithm>

namespace GX {

namespace {

// Directions this close (the cosine of a turn of about 8 degrees) meet without a corner:
// the next piece starts where the last one ended.
constexpr double straight_enough = 0.99;

} // namespace

offset::offset(double flatness, double distance, QX::Path::Consumer& consumer)
    : distance_(distance), flatness_(flatness), tolerance_(offset_tolerance(flatness)), consumer_(consumer) {}

// Only the direction of d counts, not its length: at distance 2, both (5, 0) and (1, 0) give (0,
// 2).
Vector offset::offset_of(Vector d) const { return o(normalized(d)); }

Vector offset::offset_normal(const Cubic& cubic, double t, Vector* derivative) const {
    const Vector d = cubic.derivative(t);
    if (derivative) *derivative = d;
    return offset_of(d);
}

// Returns false for a step too short to use, and the caller then keeps its current point, so tiny
// steps add up: two of 0.00006 in a line are skipped once, then taken as one of 0.00012.
bool offset::add_line_segment(Point p0, Point p1) {
    const Vector d = p1 - p0;
    if (d.squared_length() <= degenerate_squared_length) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector u = normalized(d);
    if (state_ == offsetting) {
        add_join(p0, u);
    } else {
        state_ = offsetting;
        first_direction_ = d;
        first_unit_ = u;
        consumer_.moveto(p0 + o(u));
    }
    last_direction_ = d;
    last_unit_ = u;
    consumer_.lineto(p1 + o(u));
    return true;
}

// All three legs must be short for a skip, since a curve that ends where it began can still have a
// direction.
bool offset::add_cubic_segment(const Cubic& C) {
    if ((C.p1 - C.p0).squared_length() <= degenerate_squared_length &&
        (C.p2 - C.p1).squared_length() <= degenerate_squared_length &&
        (C.p3 - C.p2).squared_length() <= degenerate_squared_length) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector d0 = C.derivative(0);
    const Vector u0 = normalized(d0);
    if (state_ == offsetting) {
        add_join(C.p0, u0);
    } else {
        state_ = offsetting;
        first_direction_ = d0;
        first_unit_ = u0;
        consumer_.moveto(C.p0 + o(u0));
    }
    last_direction_ = C.derivative(1);
    last_unit_ = normalized(last_direction_);
    OffsetCurves<offset, false>(*this).add(C);
    return true;
}

void offset::add_join(Point P, Vector u_new) {
    const Vector u_old = last_unit_;
    if (dot(u_old, u_new) > straight_enough) return;
    const Vector o_old = o(u_old), o_new = o(u_new);
    if ((o_old - o_new).squared_length() < corner_squared_gap) {
        consumer_.lineto(P + o_new);
        return;
    }
    // Turning right from (1, 0) to (0, -1) at distance 1 gives k = 0.5523: the arc leaves P + (0,
    // 1) with handles at P + (0.5523, 1) and P + (1, 0.5523), and ends at P + (1, 0).
    const double k = round_join_handle(u_old, u_new);
    consumer_.cubeto(P + (Vector{-u_old.y, u_old.x} + u_old * k) * distance_,
                     P + (Vector{-u_new.y, u_new.x} - u_new * k) * distance_, P + o_new);
}

void offset::moveto(Point p) {
    state_ = started;
    subpath_start_ = current_ = pending_ = p;
}

void offset::lineto(Point p) {
    if (state_ == idle) return;
    // Drawing on after a close starts a new figure at the old start point, which closepath made
    // current.
    if (state_ == closed) state_ = started;
    pending_ = p;
    if (add_line_segment(current_, p)) current_ = p;
}

void offset::quadto(Point c, Point p) {
    if (state_ == idle) return;
    if (state_ == closed) state_ = started;
    pending_ = p;
    // Raises the quadratic to the same curve as a cubic: (0, 0), (3, 3), (6, 0) gets the handles
    // (2, 2) and (4, 2).
    if (add_cubic_segment(Cubic(current_, c + (current_ - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p))) current_ = p;
}

void offset::cubeto(Point c1, Point c2, Point p) {
    if (state_ == idle) return;
    if (state_ == closed) state_ = started;
    pending_ = p;
    if (add_cubic_segment(Cubic(current_, c1, c2, p))) current_ = p;
}

void offset::closepath() {
    if (state_ == idle || state_ == closed) return;
    if (state_ == offsetting) {
        // Does nothing when the path is already back at its start; the join below then turns from
        // the last segment drawn instead of from this line.
        add_line_segment(current_, subpath_start_);
        add_join(subpath_start_, first_unit_);
        consumer_.closepath();
    }
    state_ = closed;
    current_ = pending_ = subpath_start_;
}

} // namespace GX
