#include "path/Stroker.h"

#include "path/Intersection.h"
#include "path/OffsetCurves.h"

#include <cmath>

namespace GX {

namespace {

constexpr double kappa = 0.5522847498307935;

} // namespace

stroker::stroker(const GXAffineTransform& t, double flatness, double width, uint32_t cap, uint32_t join,
                 double miter_limit, QX::Path::Consumer& consumer)
    : A_{t.a * width / 2, t.b * width / 2}, C_{t.c * width / 2, t.d * width / 2}, width_(width),
      cap_(cap > 6 ? 0 : cap), join_(join > 2 ? 0 : join), miter_limit_(miter_limit), flatness_(flatness),
      tolerance_(flatness > 0 ? std::max(flatness * 0.1, 0.001) : 0.1), consumer_(consumer) {}

Vector stroker::pen_tangent(Vector d) const {
    Vector n{C_.y * d.x - C_.x * d.y, A_.x * d.y - A_.y * d.x};
    if (A_.x * C_.y < A_.y * C_.x) n = n * -1;
    return normalized(n);
}

Vector stroker::offset_normal(const Cubic& cubic, double t, Vector* derivative) const {
    const Vector d = cubic.derivative(t);
    if (derivative) *derivative = d;
    return off(pen_tangent(d));
}

bool stroker::add_line_segment(Point p0, Point p1) {
    const Vector d = p1 - p0;
    if (d.squared_length() <= 1e-8) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector t = pen_tangent(d);
    const Vector o = off(t);
    if (state_ == stroking) {
        add_join(p0, d, t);
    } else {
        state_ = stroking;
        first_direction_ = d;
        first_tangent_ = t;
        consumer_.moveto(p0 + o);
    }
    last_direction_ = d;
    last_tangent_ = t;
    push_opposite_element(1, p0 + o * -1);
    consumer_.lineto(p1 + o);
    latest_opposite_ = p1 + o * -1;
    return true;
}

bool stroker::add_cubic_segment(const Cubic& C) {
    if ((C.p1 - C.p0).squared_length() <= 1e-8 && (C.p2 - C.p1).squared_length() <= 1e-8 &&
        (C.p3 - C.p2).squared_length() <= 1e-8) {
        if (state_ == started) state_ = degenerate;
        return false;
    }
    const Vector d0 = C.derivative(0);
    const Vector t0 = pen_tangent(d0);
    if (state_ == stroking) {
        add_join(C.p0, d0, t0);
    } else {
        state_ = stroking;
        first_direction_ = d0;
        first_tangent_ = t0;
        consumer_.moveto(C.p0 + off(t0));
    }
    last_direction_ = C.derivative(1);
    last_tangent_ = pen_tangent(last_direction_);
    OffsetCurves<stroker, true>(*this).add(C);
    return true;
}

void stroker::add_bevel_join(Point P, Vector o_old, Vector o_new, bool right, bool shortj) {
    if ((o_old - o_new).squared_length() < tolerance_ * tolerance_) return;
    latest_opposite_ = P + o_new * -1;
    push_opposite_element(1, P + o_old * -1);
    if (shortj) {
        if (right) {
            push_opposite_element(1, P);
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
    case 0: { // miter
        if ((o_old - o_new).squared_length() < 0.05) break;
        latest_opposite_ = P + o_new * -1;
        if (miter_limit_ * miter_limit_ * (1 + dot(t_old, t_new)) < 2) break;
        push_opposite_element(1, P + o_old * -1);
        if (right) {
            if (shortj) push_opposite_element(1, P);
            if (const auto X = intersection({P + o_old, d_old}, {P + o_new, d_new})) consumer_.lineto(*X);
            consumer_.lineto(P + o_new);
        } else {
            if (const auto X = intersection({P + o_old * -1, d_old}, {P + o_new * -1, d_new})) {
                push_opposite_element(1, *X);
            }
            if (shortj) consumer_.lineto(P);
            consumer_.lineto(P + o_new);
        }
        return;
    }
    case 1: { // round
        if ((o_old - o_new).squared_length() < 0.05) break;
        latest_opposite_ = P + o_new * -1;
        const Vector s = t_old + t_new;
        double k;
        if (s.length() < 0.001) {
            k = -4.0 / 3;
        } else if (std::fabs(t_old.y - t_new.y) > std::fabs(t_old.x - t_new.x)) {
            k = (8 / (3 * s.length()) - 4.0 / 3) * s.x / (t_old.y - t_new.y);
        } else {
            k = (4.0 / 3 - 8 / (3 * s.length())) * s.y / (t_old.x - t_new.x);
        }
        const Vector c1 = o_old + ext(t_old) * k;
        const Vector c2 = o_new - ext(t_new) * k;
        if (right && s.length() >= 0.001) {
            push_opposite_element(1, P + o_old * -1);
            if (shortj) push_opposite_element(1, P);
            consumer_.cubeto(P + c1, P + c2, P + o_new);
        } else {
            push_opposite_element(3, P + c2 * -1);
            push_opposite_element(3, P + c1 * -1);
            push_opposite_element(3, P + o_old * -1);
            if (shortj) consumer_.lineto(P);
            consumer_.lineto(P + o_new);
        }
        return;
    }
    default: break;
    }
    add_bevel_join(P, o_old, o_new, right, shortj);
}

void stroker::add_cap(Point P, Vector t, bool at_end) {
    const Vector o = off(t), e = ext(t);
    uint32_t cap = cap_;
    if (o.squared_length() <= 0.0025) cap = 0;
    const bool pointed = cap == 3 || (cap == 5 && at_end) || (cap == 6 && !at_end);
    const bool notched = cap == 4 || (cap == 5 && !at_end) || (cap == 6 && at_end);
    if (cap == 1) {
        consumer_.cubeto(P + o + e * kappa, P + e + o * kappa, P + e);
        consumer_.cubeto(P + e - o * kappa, P - o + e * kappa, P + o * -1);
    } else if (cap == 2) {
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
    if (cap_ == 0 || cap_ == 3 || cap_ == 5 || cap_ == 6) return;
    if (v.x == 0 && v.y == 0) v = {1, 1};
    const Vector t = pen_tangent(v);
    const Vector o = off(t), e = ext(t);
    if (cap_ == 1) {
        consumer_.moveto(P + o);
        consumer_.cubeto(P + o + e * kappa, P + e + o * kappa, P + e);
        consumer_.cubeto(P + e - o * kappa, P - o + e * kappa, P + o * -1);
        consumer_.cubeto(P - o - e * kappa, P - e - o * kappa, P + e * -1);
        consumer_.cubeto(P - e + o * kappa, P + o - e * kappa, P + o);
    } else if (cap_ == 2) {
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
        if (element.kind == 3 && i >= 2) {
            consumer_.cubeto(opposite_[i - 2].point, opposite_[i - 1].point, element.point);
            i -= 2;
        } else if (element.kind == 1) {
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
        add_line_segment(current_, subpath_start_);
        current_ = subpath_start_;
        add_join(subpath_start_, first_direction_, first_tangent_);
        consumer_.closepath();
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
