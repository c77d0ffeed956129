/*
 * Buffers path elements as kinds and flat coordinates and works on them once the path has ended.
 * Trimming and glyph dilation both need the whole path first: one measures it to place its cuts,
 * the other takes the sign of its area to choose a direction. Each replays the buffer in endpath,
 * as often as it needs, and sends the outcome to the next consumer. The last stage instead gathers
 * elements straight into a platform path.
 */
#include "path/Stages.h"

#include "path/Iteration.h"
#include "path/Mapper.h"

#include <algorithm>
#include <cmath>

namespace QX::Path {

// Kinds and coordinates grow in step: a move or line adds two numbers, a quadratic four, a cubic
// six, a close none. apply relies on these counts to find each element's points.
void BufferedTransform::moveto(GX::Point p) {
    kinds_.push_back(kQXPathElementMoveTo);
    points_.push_back(p.x);
    points_.push_back(p.y);
}

void BufferedTransform::lineto(GX::Point p) {
    kinds_.push_back(kQXPathElementLineTo);
    points_.push_back(p.x);
    points_.push_back(p.y);
}

void BufferedTransform::quadto(GX::Point c, GX::Point p) {
    kinds_.push_back(kQXPathElementQuadTo);
    for (double v : {c.x, c.y, p.x, p.y}) points_.push_back(v);
}

void BufferedTransform::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    kinds_.push_back(kQXPathElementCubeTo);
    for (double v : {c1.x, c1.y, c2.x, c2.y, p.x, p.y}) points_.push_back(v);
}

void BufferedTransform::apply(Consumer& consumer) const {
    uint32_t i = 0;
    // Must be called in the order the points were recorded. Controls are read into locals first
    // because C++ does not fix the order in which a call's arguments are evaluated.
    const auto point = [&]() {
        const GX::Point p{points_[i], points_[i + 1]};
        i += 2;
        return p;
    };
    for (uint8_t kind : kinds_) {
        switch (kind) {
        case kQXPathElementMoveTo: consumer.moveto(point()); break;
        case kQXPathElementLineTo: consumer.lineto(point()); break;
        case kQXPathElementQuadTo: {
            const GX::Point c = point();
            consumer.quadto(c, point());
            break;
        }
        case kQXPathElementCubeTo: {
            const GX::Point c1 = point();
            const GX::Point c2 = point();
            consumer.cubeto(c1, c2, point());
            break;
        }
        default: consumer.closepath(); break; // kQXPathElementClose
        }
    }
}

void Lengths::record(double length) {
    lengths.push_back(length);
    total += length;
}

// The closing side gets an entry of its own, zero if the path is already back at its start. Moves
// get none.
void Lengths::closepath() {
    record((start - current).length());
    current = start;
}

void Lengths::lineto(GX::Point p) {
    record((p - current).length());
    current = p;
}

void Lengths::quadto(GX::Point c, GX::Point p) { cubeto(c + (current - c) * (1.0 / 3), c + (p - c) * (1.0 / 3), p); }

void Lengths::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    record(cubic_length(current, c1, c2, p, tolerance));
    current = p;
}

namespace {

GX::Point lerp(GX::Point a, GX::Point b, double t) { return a + (b - a) * t; }

// A curve is not cut this close to its ends: the sliver would be invisible and its
// parameter poorly found.
constexpr double min_cut_fraction = 0.001;
// Arc lengths along cut curves are found to half a unit.
constexpr double arc_length_tolerance = 0.5;

} // namespace

// Unless both ends are uncut, one replay measures the path and the loop then keeps what lies
// between the distances a and b. Two lines of length 10 cut from 0.25 to 0.75 give a = 5 and b =
// 15: the second half of the first line and the first half of the second.
void Cutter::endpath() {
    if (start_ <= 0 && end_ >= 1) {
        apply(next_);
        return;
    }
    Lengths lengths;
    apply(lengths);
    const double a = start_ * lengths.total, b = end_ * lengths.total;
    float d = 0;
    uint32_t li = 0, pi = 0;
    GX::Point current, start;
    bool move_pending = false, first_of_subpath = false, kept_from_start = false;
    const auto point = [&]() {
        const GX::Point p{points_[pi], points_[pi + 1]};
        pi += 2;
        return p;
    };
    for (uint8_t kind : kinds_) {
        if (kind == kQXPathElementMoveTo) {
            current = start = point();
            move_pending = true;
            first_of_subpath = true;
            continue;
        }
        // An element wholly outside the range ends with t0 >= t1 and is dropped.
        const double l = lengths.lengths[li++];
        const double t0 = a > d ? std::max((a - d) / l, 0.0) : 0.0;
        const double t1 = b < d + l ? std::min((b - d) / l, 1.0) : 1.0;
        // Closing a subpath whose beginning was cut off would join its end to the cut point, so a
        // close is passed on only when this holds.
        if (first_of_subpath) {
            kept_from_start = t0 == 0;
            first_of_subpath = false;
        }
        GX::Point end;
        if (kind == kQXPathElementLineTo || kind == kQXPathElementClose) {
            end = kind == kQXPathElementLineTo ? point() : start;
            if (t0 < t1) {
                // The move waits for the first kept piece, so a subpath cut away entirely leaves
                // no stray move.
                if (move_pending) next_.moveto(lerp(current, end, t0));
                move_pending = false;
                next_.lineto(lerp(current, end, t1));
                if (kind == kQXPathElementClose && t1 == 1 && kept_from_start) next_.closepath();
            }
        } else {
            GX::Point c1, c2;
            if (kind == kQXPathElementQuadTo) {
                const GX::Point c = point();
                end = point();
                c1 = c + (current - c) * (1.0 / 3);
                c2 = c + (end - c) * (1.0 / 3);
            } else {
                c1 = point();
                c2 = point();
                end = point();
            }
            if (t0 < t1) {
                GX::Cubic piece(current, c1, c2, end);
                double s0 = t0, s1 = t1;
                if (t0 > 0 || t1 < 1) {
                    if (t0 > min_cut_fraction) s0 = piece.index(t0 * l, arc_length_tolerance);
                    if (t1 < 1 - min_cut_fraction) s1 = piece.index(t1 * l, arc_length_tolerance);
                    if (s0 > min_cut_fraction) {
                        piece = piece.split(s0).second;
                        // The second half of a split runs from 0 to 1 again, so the end cut is
                        // rescaled: 0.25 and 0.75 give 0.5 / 0.75, about 0.67.
                        s1 = (s1 - s0) / (1 - s0);
                    }
                    if (s1 < 1 - min_cut_fraction) piece = piece.split(s1).first;
                }
                if (move_pending) next_.moveto(piece.p0);
                move_pending = false;
                next_.cubeto(piece.p1, piece.p2, piece.p3);
            }
        }
        // Elements may follow a close without a move. With the closing side dropped, the output
        // has not returned to the start, so the next kept piece needs a move.
        if (!(t0 < t1) && kind == kQXPathElementClose) move_pending = true;
        current = end;
        d = static_cast<float>(d + l);
    }
}

// The outline is replayed twice: once to find its signed area, once into the dilator, reversed
// when that area is negative.
void DilateGlyphTransform::endpath() {
    Orientation orientation;
    apply(orientation);
    orientation.endpath();
    Dilator dilator(next_, dx_, dy_);
    if (orientation.area < 0) {
        Reverser reverser(dilator);
        apply(reverser);
        // The reverser flushes its last subpath into the dilator; the dilator ends it.
        reverser.endpath();
    } else {
        apply(dilator);
        dilator.endpath();
    }
}

// A close before any other element has no path to act on and is ignored; the other elements create
// the path on demand.
void GXPathTransform::closepath() {
    if (path_) path_->closeSubpath();
}

void GXPathTransform::moveto(GX::Point p) {
    if (!path_) path_.emplace();
    path_->moveTo({p.x, p.y});
}

void GXPathTransform::lineto(GX::Point p) {
    if (!path_) path_.emplace();
    path_->lineTo({p.x, p.y});
}

void GXPathTransform::quadto(GX::Point c, GX::Point p) {
    if (!path_) path_.emplace();
    path_->quadTo({c.x, c.y}, {p.x, p.y});
}

void GXPathTransform::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    if (!path_) path_.emplace();
    path_->curveTo({c1.x, c1.y}, {c2.x, c2.y}, {p.x, p.y});
}

} // namespace QX::Path
