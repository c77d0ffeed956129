#pragma once

// Turns a path into the closed contours that outline its stroke: lines stay lines, curves
// are offset as cubics, joins are mitred, rounded or bevelled, and open ends get caps. The
// pen is elliptical in general: the width applies in a pen space that the transform's
// linear part maps onto the path's space. This is the engine's outline stroker (its path
// blocks and archived strokes); GXGraphics strokes flattened polylines of its own for
// drawing, and the two are not interchangeable.
//
// What a stroker keeps true: the left side of the subpath in progress has been sent up to
// the offset of the current point, and its right side is recorded, from the subpath's start
// to the latest opposite point, to be replayed backwards when the subpath ends; only the
// stroking state holds recorded elements. Every subpath that drew something ends as closed
// contours (one for an open subpath: left side, end cap, right side, start cap; two for a
// closed one), one with no usable segment as a dot or nothing, and segments too short to
// give a direction never move the current point.

#include "base/Vector.h"
#include "path/Consumer.h"
#include "path/OutlineGeometry.h"

#include <GXGraphics/GXGeometry.h>
#include <Vantrel/QXPath.h>

#include <cmath>

namespace GX {

class stroker final : public QX::Path::Consumer {
public:
    stroker(const GXAffineTransform& transform, double flatness, double width, QXLineCap cap, QXLineJoin join,
            double miter_limit, QX::Path::Consumer& consumer);

    void endpath() override;
    void closepath() override;
    void moveto(Point p) override;
    void lineto(Point p) override;
    void quadto(Point c, Point p) override;
    void cubeto(Point c1, Point c2, Point p) override;

    // Used by the cubic offset fitting: the offset of the pen for a direction of travel.
    Vector offset_of(Vector d) const { return off(pen_tangent(d)); }
    // offset_of of four directions at once, in vector lanes: the same operations on each.
    [[gnu::always_inline]] void offsets_of4(const lanes::Doubles4& dx, const lanes::Doubles4& dy, lanes::Doubles4& ox,
                                            lanes::Doubles4& oy) const {
        using lanes::Doubles4, lanes::Masks4;
        Doubles4 nx = C_.y * dx - C_.x * dy, ny = A_.x * dy - A_.y * dx;
        if (pen_flipped_) {
            nx = nx * -1;
            ny = ny * -1;
        }
        Doubles4 length;
        lanes::sqrt(nx * nx + ny * ny, length);
        const Doubles4 inverse = 1 / length;
        const Masks4 zero = length == 0;
        const Doubles4 tx = (Doubles4)((zero & (Masks4)nx) | (~zero & (Masks4)(nx * inverse)));
        const Doubles4 ty = (Doubles4)((zero & (Masks4)ny) | (~zero & (Masks4)(ny * inverse)));
        ox = C_.x * tx - A_.x * ty;
        oy = C_.y * tx - A_.y * ty;
    }
    Vector offset_normal(const Cubic& cubic, double t, Vector* derivative = nullptr) const;
    void emit_lineto(Point p) { consumer_.lineto(p); }
    void emit_cubeto(Point c1, Point c2, Point p) { consumer_.cubeto(c1, c2, p); }
    void push_opposite_element(OppositeKind kind, Point point) { opposite_.push_back({kind, point}); }
    void set_latest_opposite_point(Point p) { latest_opposite_ = p; }
    double tolerance() const { return tolerance_; }

    // Whether curves are fitted in 256-bit vectors, where the processor has them; tests
    // turn that off to hold the two forms to the same outlines.
    static bool wide_fitting();
    static void allow_wide_fitting(bool allow);

private:
    enum State : uint32_t { idle, closed, started, degenerate, stroking };
    struct OppositeElement {
        OppositeKind kind;
        Point point;
    };

    // The unit tangent of the pen's ellipse where its normal is d (in pen space).
    Vector pen_tangent(Vector d) const {
        Vector n{C_.y * d.x - C_.x * d.y, A_.x * d.y - A_.y * d.x};
        if (pen_flipped_) n = n * -1;
        const double length = std::sqrt(n.x * n.x + n.y * n.y);
        return length == 0 ? n : n * (1 / length);
    }
    Vector off(Vector t) const { return {C_.x * t.x - A_.x * t.y, C_.y * t.x - A_.y * t.y}; }
    Vector ext(Vector t) const { return {A_.x * t.x + C_.x * t.y, A_.y * t.x + C_.y * t.y}; }

    void begin_stroking();
    bool add_line_segment(Point p0, Point p1);
    bool add_cubic_segment(const Cubic& cubic);
    void add_join(Point P, Vector d_new, Vector t_new);
    void add_bevel_join(Point P, Vector o_old, Vector o_new, bool right, bool shortj);
    void add_cap(Point P, Vector t, bool at_end);
    void add_point(Point P, Vector v);
    void end_contour();
    void unroll_path();

    Vector A_, C_;     // pen columns (A, B) and (C, D)
    bool pen_flipped_; // the pen's transform reverses orientation
    double width_;
    QXLineCap cap_;
    QXLineJoin join_;
    double miter_limit_;
    double flatness_, tolerance_;
    QX::Path::Consumer& consumer_;
    State state_ = idle;
    Point subpath_start_;
    Vector first_direction_, first_tangent_;
    Point current_;
    Vector last_direction_, last_tangent_;
    Point pending_;
    Point latest_opposite_;
    QX::vector<OppositeElement, 0, size_t> opposite_;
};

} // namespace GX
