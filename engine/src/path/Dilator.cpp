/*
 * Moves each line or curve piece of a path by an offset chosen from the signs of its direction,
 * and links the moved pieces with straight lines on their way to next_. Curves pass through a
 * recursive helper that handles x, then y, then emits. current_ and start_ hold points before
 * displacement, while closed_ tells whether the output has a figure open. A figure has to begin
 * with moveto, which only notes the point.
 */
#include "path/Mapper.h"

#include <cmath>

namespace QX::Path {

namespace {

// A curve is not split at a turn this close to its ends: the sliver would move nothing.
constexpr double min_split = 0.0001;

} // namespace

// Only the signs of d count, not its length. With dx_ = 3 and dy_ = 2, a piece heading toward +x
// moves by (base_x_, 0), one toward -x by (base_x_, 4), and one toward +y by (base_x_ + 3, 2).
GX::Vector Dilator::displacement(GX::Vector d) const {
    const double ox = d.y < 0 ? -dx_ : d.y > 0 ? dx_ : 0;
    const double oy = d.x < 0 ? dy_ : d.x > 0 ? -dy_ : 0;
    return {base_x_ + ox, dy_ + oy};
}

// Neighbouring pieces may move by different offsets, so each later piece is reached by a line that
// bridges the gap. The first piece opens the figure instead.
void Dilator::send_start(GX::Point p) {
    if (closed_) {
        next_.moveto(p);
        closed_ = false;
    } else {
        next_.lineto(p);
    }
}

void Dilator::moveto(GX::Point p) {
    if (!closed_) closepath();
    current_ = start_ = p;
}

void Dilator::lineto(GX::Point p) {
    const GX::Vector D = displacement(p - current_);
    send_start(current_ + D);
    next_.lineto(p + D);
    current_ = p;
}

void Dilator::quad_piece(GX::Point p0, GX::Point c, GX::Point p, int axis) {
    if (axis == 2) {
        // The control point moves with the ends, so the piece keeps its shape.
        const GX::Vector D = displacement(p - p0);
        send_start(p0 + D);
        next_.quadto(c + D, p + D);
        return;
    }
    const double a0 = axis == 0 ? p0.x : p0.y, ac = axis == 0 ? c.x : c.y, ap = axis == 0 ? p.x : p.y;
    if (a0 != ap) {
        const double t = (a0 - ac) / (a0 - ap);
        if (t >= min_split && t <= 1 - min_split) {
            const auto [first, second] = GX::Quadratic(p0, c, p).split(t);
            quad_piece(first.p0, first.p1, first.p2, axis + 1);
            quad_piece(second.p0, second.p1, second.p2, axis + 1);
            return;
        }
    }
    quad_piece(p0, c, p, axis + 1);
}

void Dilator::quadto(GX::Point c, GX::Point p) {
    quad_piece(current_, c, p, 0);
    current_ = p;
}

void Dilator::cubic_piece(const GX::Cubic& C, int axis) {
    if (axis < 2) {
        const auto coord = [axis](GX::Point q) { return axis == 0 ? q.x : q.y; };
        const double p0 = coord(C.p0), p1 = coord(C.p1), p2 = coord(C.p2), p3 = coord(C.p3);
        // Coefficients of a third of the derivative, whose roots are the turns along this axis.
        // Coordinates 0, 1, 1, 0 give A = 0, B = -2, Cc = 1, so q = 2 and the turn is at Cc / q =
        // 0.5.
        const double A = -p0 + 3 * p1 - 3 * p2 + p3, B = 2 * (p0 - 2 * p1 + p2), Cc = p1 - p0;
        double roots[2];
        int n = 0;
        const double disc = B * B - 4 * A * Cc;
        if (disc >= 0) {
            // Giving the root the sign of B avoids subtracting nearly equal numbers; the other
            // root then follows from Cc / q, which also works when A is 0.
            const double q = -0.5 * (B + std::copysign(1.0, B) * std::sqrt(disc));
            const double t1 = A != 0 ? q / A : -1, t2 = q != 0 ? Cc / q : -1;
            for (double t : {std::min(t1, t2), std::max(t1, t2)}) {
                if (t >= min_split && t <= 1 - min_split) roots[n++] = t;
            }
        }
        if (n == 0) {
            cubic_piece(C, axis + 1);
            return;
        }
        const auto [first, rest] = C.split(roots[0]);
        cubic_piece(first, axis + 1);
        if (n == 2) {
            // The second root is restated as a parameter of the remainder: roots 0.25 and 0.75
            // give 0.5 / 0.75 = 2/3.
            const auto [second, third] = rest.split((roots[1] - roots[0]) / (1 - roots[0]));
            cubic_piece(second, axis + 1);
            cubic_piece(third, axis + 1);
        } else {
            cubic_piece(rest, axis + 1);
        }
        return;
    }
    const GX::Vector D = displacement(C.p3 - C.p0);
    send_start(C.p0 + D);
    next_.cubeto(C.p1 + D, C.p2 + D, C.p3 + D);
}

void Dilator::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    cubic_piece(GX::Cubic(current_, c1, c2, p), 0);
    current_ = p;
}

void Dilator::closepath() {
    if (closed_) return;
    // The closing edge is drawn explicitly because it needs a displacement of its own; next_ then
    // joins the moved end to the moved start.
    if (!(current_ == start_)) lineto(start_);
    next_.closepath();
    closed_ = true;
}

} // namespace QX::Path
