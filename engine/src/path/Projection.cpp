/*
 * Records a path as cubic segments with running arc lengths, then carries points from a straight
 * baseline onto it. The drawing calls fill segments_ and advance total_length_; endpath turns that
 * total into the factors project reads, so it has to run between recording and projecting.
 * ProjectPointsTransform takes a second path, sends its points through project and hands the bent
 * result to the next consumer.
 */
#include "path/Projection.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace QX::Path {

namespace {

// The part of the path the baseline's interior maps onto; beyond it points run on along
// the end tangents.
constexpr float inner_lo = 9.9999997e-05f, inner_hi = 0.99989998f;
constexpr float length_tolerance = 0.5f;
// Curves subdivide until flat to this limit.
constexpr double flat_limit = 4096.0;
// A line bends through at most this many pieces.
constexpr int most_line_pieces = 16;
// Subdivision depth is bounded, whatever the curve.
constexpr int most_subdivisions = 24;
// And so is what subdividing records: a curve of astronomical size from a hostile archive
// would otherwise split into millions of pieces, each measured along its length.
constexpr size_t most_subdivided_segments = 4096;

GX::Point apply(const AffineTransform& t, GX::Point p) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
Float2 f2(GX::Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
GX::Point d2(Float2 p) { return {p.x, p.y}; }

} // namespace

Projection::Projection(GX::Point baseline_start, GX::Point baseline_end, uint32_t flags)
    : origin_(baseline_start), direction_(baseline_end - baseline_start), flags_(flags) {}

void Projection::moveto(GX::Point p) { current_ = start_ = p; }

// A line is stored as a cubic whose control points sit on its ends, so distance along it is not
// proportional to t and project looks t up as for a curve. A line to the current point records
// nothing.
void Projection::lineto(GX::Point p) {
    if (p == current_) return;
    const double length = (p - current_).length();
    segments_.push_back({f2(current_), f2(current_), f2(p), f2(p), total_length_, static_cast<float>(length)});
    total_length_ += static_cast<float>(length);
    current_ = p;
}

// Raises the quadratic to the same curve as a cubic: from (0,0) with c (3,3) and p (6,0) the
// controls become (2,2) and (4,2).
void Projection::quadto(GX::Point c, GX::Point p) {
    cubeto(current_ + (c - current_) * (2.0 / 3), p + (c - p) * (2.0 / 3), p);
}

void Projection::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    // The mask leaves out bit 1, so both control-point modes (4 and 6) give 4 and subdivide, while
    // mode_centers (2) gives 0 and keeps the curve whole.
    if ((flags_ & subdivide_mask) == subdivide_value) cubeto_subdivide(GX::Cubic(current_, c1, c2, p));
    else cubeto_emit(c1, c2, p);
}

void Projection::cubeto_subdivide(const GX::Cubic& cubic) {
    struct Piece {
        GX::Cubic cubic;
        int depth;
    };
    // Depth first, in order: the stack holds the pieces still to be looked at.
    vector<Piece, 32> stack;
    stack.push_back({cubic, 0});
    while (!stack.empty()) {
        const Piece piece = stack.back();
        stack.pop_back();
        // Each stacked piece will become at least one segment, so the stack counts towards the
        // limit. Once it is reached, the remaining pieces and later curves are emitted unsplit.
        if (piece.depth >= most_subdivisions || segments_.size() + stack.size() >= most_subdivided_segments ||
            piece.cubic.is_flat_(flat_limit)) {
            cubeto_emit(piece.cubic.p1, piece.cubic.p2, piece.cubic.p3);
            continue;
        }
        const auto [first, second] = piece.cubic.split(0.5);
        // The second half goes on first so that the first half is popped first: cubeto_emit starts
        // each piece at current_ and would join pieces wrongly in another order.
        stack.push_back({second, piece.depth + 1});
        stack.push_back({first, piece.depth + 1});
    }
}

void Projection::cubeto_emit(GX::Point c1, GX::Point c2, GX::Point p) {
    const double length = cubic_length(current_, c1, c2, p, length_tolerance);
    segments_.push_back({f2(current_), f2(c1), f2(c2), f2(p), total_length_, static_cast<float>(length)});
    total_length_ += static_cast<float>(length);
    current_ = p;
}

void Projection::closepath() {
    if (!(current_ == start_)) lineto(start_);
    current_ = start_;
}

void Projection::endpath() {
    const double d = direction_.length();
    // Stretches the baseline vector to the path's length, so that project gets u as a fraction of
    // the path and v as a plain distance. With a baseline from (0,0) to (100,0) and a path 200
    // long, direction_ becomes (200,0); the point (50,10) then gives u = 0.25, which is 50 along
    // the path, and v = -10.
    direction_ = direction_ * (double(total_length_) / d);
    reciprocal_total_ = 1.0f / total_length_;
    reciprocal_square_ = 1.0f / (total_length_ * total_length_);
}

bool Projection::project(GX::Point p, AffineTransform& out) const {
    if (segments_.empty()) return false;
    const GX::Vector d = p - origin_;
    const auto u = static_cast<float>((direction_.x * d.x + direction_.y * d.y) * reciprocal_square_);
    const auto v = static_cast<float>((d.x * direction_.y - d.y * direction_.x) * reciprocal_total_);
    GX::Point P;
    GX::Vector T;
    auto at = [](const Segment& s, double t) {
        const GX::Cubic cubic(d2(s.p0), d2(s.p1), d2(s.p2), d2(s.p3));
        GX::Vector tangent = cubic.derivative(t);
        const double l = tangent.length();
        if (l != 0) tangent = tangent * (1 / l);
        return std::make_pair(cubic.evaluate(t), tangent);
    };
    if (u > inner_lo && u < inner_hi) {
        const float s = u * total_length_;
        const Segment* first = segments_.begin();
        const Segment* last = segments_.end();
        // The first segment whose end is not before s; the search relies on segments being stored
        // in path order.
        const Segment* found =
            std::partition_point(first, last, [s](const Segment& g) { return g.start + g.length < s; });
        if (found != last && s - found->start < found->length) {
            const float r = s - found->start;
            // The distance is measured from the nearer end, on the reversed curve for the second
            // half, so the length searched for is at most about half the segment.
            const float t =
                r < found->length / 2
                    ? cubic_index(found->p0, found->p1, found->p2, found->p3, r, length_tolerance)
                    : 1 - cubic_index(found->p3, found->p2, found->p1, found->p0, found->length - r, length_tolerance);
            std::tie(P, T) = at(*found, t);
        } else {
            // On the end of the last segment reached (or past it by rounding): its end point
            // and end tangent.
            std::tie(P, T) = at(found != last ? *found : segments_[segments_.size() - 1], 1);
        }
    } else {
        const bool before = u < 0.5f;
        const Segment& s = before ? segments_[0] : segments_[segments_.size() - 1];
        std::tie(P, T) = at(s, before ? 0 : 1);
        // Signed distance from the chosen end along its tangent: on a path 200 long, u = -0.1
        // gives -20 and u = 1.1 gives 20.
        const double overshoot = before ? double(u) * total_length_ : (double(u) - 1) * total_length_;
        P = P + T * overshoot;
    }
    // Rotation taking the x axis to T, then p's neighbourhood onto the path.
    const AffineTransform R{T.x, T.y, -T.y, T.x, 0, 0};
    // For a horizontal baseline this is p's foot on it, (50,0) in endpath's example. The foot
    // lands on P, and p itself keeps its distance along the normal.
    const double ox = p.x, oy = p.y + double(v);
    out = {R.a, R.b, R.c, R.d, P.x - (R.a * ox + R.c * oy), P.y - (R.b * ox + R.d * oy)};
    return true;
}

ProjectPointsTransform::ProjectPointsTransform(Consumer& next, const Projection& projection, double step,
                                               const AffineTransform& space)
    : next_(next), projection_(projection), step_(step), step_squared_(step * step), space_(space), inverse_(space) {
    if (!inverse_.invert()) inverse_ = space;
}

// The baseline lives in the local space, so p goes there, is projected, and comes back. With
// nothing recorded p is returned unchanged.
GX::Point ProjectPointsTransform::project(GX::Point p) const {
    const GX::Point local = apply(inverse_, p);
    AffineTransform t;
    if (!projection_.project(local, t)) return p;
    return apply(space_, apply(t, local));
}

// current_ and start_ keep unprojected points, because lineto divides the original line before
// bending it.
void ProjectPointsTransform::moveto(GX::Point p) {
    current_ = start_ = p;
    next_.moveto(project(p));
}

void ProjectPointsTransform::lineto(GX::Point p) {
    const GX::Point from = current_;
    const GX::Vector delta = p - from;
    const double squared = delta.squared_length();
    int n = 1;
    if (squared > step_squared_) {
        const double pieces = std::ceil(std::sqrt(squared) / step_);
        // With a step of 10, a length of 35 gives 4 pieces and a length of 1000 gives 16. The
        // negated test also sends NaN to the maximum instead of casting it.
        n = !(pieces <= most_line_pieces - 1) ? most_line_pieces : static_cast<int>(pieces);
    }
    if (!(n >= 1)) return;
    GX::Point previous = from;
    for (int k = 1; k <= n; ++k) {
        const GX::Point e = from + delta * (double(k) / n);
        // The projected midpoint serves as the control point of a quadratic, so the output is
        // pulled towards it without passing through it in general.
        const GX::Point m{(previous.x + e.x) * 0.5, (previous.y + e.y) * 0.5};
        current_ = e;
        next_.quadto(project(m), project(e));
        previous = e;
    }
}

void ProjectPointsTransform::quadto(GX::Point c, GX::Point p) {
    current_ = p;
    next_.quadto(project(c), project(p));
}

void ProjectPointsTransform::cubeto(GX::Point c1, GX::Point c2, GX::Point p) {
    current_ = p;
    next_.cubeto(project(c1), project(c2), project(p));
}

void ProjectPointsTransform::closepath() {
    // The closing line is drawn explicitly so that it bends as well; the consumer's own close
    // would join the projected ends directly.
    if (!(current_ == start_)) lineto(start_);
    next_.closepath();
}

} // namespace QX::Path
