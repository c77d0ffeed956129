#pragma once

// Moves every subpath sideways by a fixed distance (to the left of the direction of travel
// when positive): lines stay lines, curves are offset as cubics, corners get one cubic arc.
//
// What an offsetter keeps true: nothing is buffered, so what has been sent is final; the
// output of a subpath is one connected figure, each piece starting where the previous one
// ended (or at its corner's arc); open subpaths stay open and closed ones are closed after
// their closing segment and corner; segments too short to give a direction are skipped
// without moving the current point.

#include "path/Consumer.h"

#include <cstdint>

namespace GX {

class offset final : public QX::Path::Consumer {
public:
    offset(double flatness, double distance, QX::Path::Consumer& consumer);

    void endpath() override { consumer_.endpath(); }
    void closepath() override;
    void moveto(Point p) override;
    void lineto(Point p) override;
    void quadto(Point c, Point p) override;
    void cubeto(Point c1, Point c2, Point p) override;

    Vector offset_normal(const Cubic& cubic, double t, Vector* derivative = nullptr) const;
    // The offset for a direction of travel.
    Vector offset_of(Vector d) const;
    void emit_lineto(Point p) { consumer_.lineto(p); }
    void emit_cubeto(Point c1, Point c2, Point p) { consumer_.cubeto(c1, c2, p); }
    double tolerance() const { return tolerance_; }

private:
    enum State : uint32_t { idle, closed, started, degenerate, offsetting };

    Vector o(Vector u) const { return {-distance_ * u.y, distance_ * u.x}; }
    bool add_line_segment(Point p0, Point p1);
    bool add_cubic_segment(const Cubic& cubic);
    void add_join(Point P, Vector u_new);

    double distance_, flatness_, tolerance_;
    QX::Path::Consumer& consumer_;
    State state_ = idle;
    Point subpath_start_;
    Vector first_direction_, first_unit_;
    Point current_;
    Vector last_direction_, last_unit_;
    Point pending_;
};

} // namespace GX
