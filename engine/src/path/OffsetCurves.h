#pragma once

// The curve at a fixed offset from a cubic, approximated by cubics whose end tangents are
// parallel to the base curve's, each tested against the true offset at five parameters
// and halved until it fits, after the base curve is cut where it could fold or change its
// bending. One form serves the stroker (both sides: the left sent on, the right recorded
// for the backward replay) and the offsetter (one side).

#include "path/OutlineGeometry.h"

#include <cmath>
#include <cstdint>

namespace GX {

template <typename Owner, bool two_sided>
class OffsetCurves {
public:
    explicit OffsetCurves(Owner& owner) : owner_(owner) {}

    // Ends with the outline at the offset end point of the segment.
    void add(const Cubic& C) {
        const double k1 = cross(C.p1 - C.p0, C.p2 - C.p1);
        const double k2 = cross(C.p2 - C.p1, C.p3 - C.p2);
        if (k1 * k2 > 0) {
            fold_test(C);
            return;
        }
        const auto [t1, t2] = C.inflection_points_classic();
        if (t1 == -1 && t2 == -1) {
            fold_test(C);
            return;
        }
        const auto [first, second] = C.split(t1);
        fold_test(first);
        if (t2 == -1) {
            fold_test(second);
        } else {
            const auto [a, b] = second.split((t2 - t1) / (1 - t1));
            fold_test(a);
            fold_test(b);
        }
    }

    // Where a fitted cubic is tested against the true offset, the likeliest misfit first.
    static constexpr double samples[5] = {0.5, 0.3, 0.7, 0.1, 0.9};
    // A curve is halved at most this many times to fit: at most 16 cubics per side, the
    // last level accepted untested.
    static constexpr int fit_depth = 4;

private:
    static bool same(const Cubic& a, const Cubic& b) {
        const double x[8] = {a.p0.x, a.p0.y, a.p1.x, a.p1.y, a.p2.x, a.p2.y, a.p3.x, a.p3.y};
        const double y[8] = {b.p0.x, b.p0.y, b.p1.x, b.p1.y, b.p2.x, b.p2.y, b.p3.x, b.p3.y};
        for (int i = 0; i < 8; ++i) {
            if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i])))) return false;
        }
        return true;
    }

    static bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
    static bool finite(Vector v) { return std::isfinite(v.x) && std::isfinite(v.y); }

    void fold_test(const Cubic& C) {
        const Vector a = C.p1 - C.p0, b = C.p2 - C.p1, c = C.p3 - C.p2;
        if (dot(a, b) < 0 || dot(b, c) < 0) {
            if (a.squared_length() <= degenerate_squared_length && b.squared_length() <= degenerate_squared_length &&
                c.squared_length() <= degenerate_squared_length) {
                if constexpr (two_sided) {
                    owner_.push_opposite_element(OppositeKind::line, C.p0 - owner_.offset_normal(C, 0));
                    owner_.emit_lineto(C.p3 + owner_.offset_normal(C, 1));
                    owner_.set_latest_opposite_point(C.p3 - owner_.offset_normal(C, 1));
                } else {
                    owner_.emit_lineto(C.p3 + owner_.offset_normal(C, 1));
                }
                return;
            }
            const auto [first, second] = C.split(0.5);
            if (same(first, C)) return;
            fold_test(first);
            if (!same(second, C)) fold_test(second);
            return;
        }
        fit(C, fit_depth, +1);
        if constexpr (two_sided) fit(Cubic(C.p3, C.p2, C.p1, C.p0), fit_depth, -1);
    }

    void fit(const Cubic& C, int depth, int side) {
        if ((C.p3 - C.p0).squared_length() <= degenerate_squared_length) {
            if (side > 0) {
                owner_.emit_lineto(C.p3 + owner_.offset_normal(C, 1));
            } else if constexpr (two_sided) {
                owner_.push_opposite_element(OppositeKind::line, C.p3 + owner_.offset_normal(C, 1));
                owner_.set_latest_opposite_point(C.p0 + owner_.offset_normal(C, 0));
            }
            return;
        }
        Vector T0, T3, Tm;
        const Point P0 = C.p0 + owner_.offset_normal(C, 0, &T0);
        const Point P3 = C.p3 + owner_.offset_normal(C, 1, &T3);
        const Point Pm = C.evaluate(0.5) + owner_.offset_normal(C, 0.5, &Tm);
        const Point M = Pm + ((Pm - P0) + (Pm - P3)) * (1.0 / 6);
        const Point Q1 = intersection({P0, T0}, {M, Tm}).value_or(M);
        const Point Q2 = intersection({P3, T3}, {M, Tm}).value_or(M);
        --depth;
        bool accepted = depth < 0;
        if (!accepted) {
            const Cubic K(P0, Q1, Q2, P3);
            accepted = true;
            for (double s : samples) {
                const Point Ps = s == 0.5 ? Pm : C.evaluate(s) + owner_.offset_normal(C, s);
                if (!finite(Ps) || !finite(K.p1) || !finite(K.p2) || !finite(K.a) || !finite(K.b) || !finite(K.c)) {
                    continue;
                }
                if (!K.is_near(Ps, s, owner_.tolerance())) {
                    accepted = false;
                    break;
                }
            }
        }
        if (accepted) {
            if (side > 0) {
                owner_.emit_cubeto(Q1, Q2, P3);
            } else if constexpr (two_sided) {
                owner_.push_opposite_element(OppositeKind::curve, Q1);
                owner_.push_opposite_element(OppositeKind::curve, Q2);
                owner_.push_opposite_element(OppositeKind::curve, P3);
                owner_.set_latest_opposite_point(P0);
            }
            return;
        }
        const auto [first, second] = C.split(0.5);
        if (side > 0) {
            fit(first, depth, side);
            fit(second, depth, side);
        } else {
            fit(second, depth, side);
            fit(first, depth, side);
        }
    }

    Owner& owner_;
};

} // namespace GX
