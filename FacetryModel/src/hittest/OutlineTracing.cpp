/*
 * Turns the edges of a hit mask into closed outlines and simplifies or measures them. Tracing
 * walks the corners between pixels, not their centres, and keeps covered pixels on its right. Each
 * outline stores its points without repeating the first, so every step that looks at neighbours or
 * edges wraps from the last point to the first. The simplifying methods edit the points in place,
 * and the noise check measures whatever points are left.
 */
#include <FacetryModel/HitMask.h>

#include <algorithm>
#include <cmath>

#include <DKFoundation/DKError.h>

namespace facetry {

namespace {

// The direction of the next unit step, in the turning cycle.
enum class Heading { maxX, maxY, minX, minY };

// The enum order is a right turn per step with y downward, so previous turns left and next turns
// right. Adding 3 instead of subtracting 1 avoids a negative remainder: maxX (0) gives minY (3).
Heading previous(Heading heading) { return static_cast<Heading>((static_cast<int>(heading) + 3) % 4); }
Heading next(Heading heading) { return static_cast<Heading>((static_cast<int>(heading) + 1) % 4); }

// A step along a heading is a boundary edge when the pixel on its right (y
// downward) is covered and the one on its left is not.
bool canStep(const HitMask& mask, std::int64_t vx, std::int64_t vy, Heading heading) {
    switch (heading) {
    case Heading::maxX: return mask.isCovered(vx, vy) && !mask.isCovered(vx, vy - 1);
    case Heading::maxY: return mask.isCovered(vx - 1, vy) && !mask.isCovered(vx, vy);
    case Heading::minX: return mask.isCovered(vx - 1, vy - 1) && !mask.isCovered(vx - 1, vy);
    case Heading::minY: return mask.isCovered(vx, vy - 1) && !mask.isCovered(vx - 1, vy - 1);
    }
    return false;
}

void step(std::int64_t& vx, std::int64_t& vy, Heading heading) {
    switch (heading) {
    case Heading::maxX: ++vx; break;
    case Heading::maxY: ++vy; break;
    case Heading::minX: --vx; break;
    case Heading::minY: --vy; break;
    }
}

// Follows the boundary from the upper left corner of pixel (x, y) until it returns there. A single
// pixel at (0, 0) gives (0, 0), (1, 0), (1, 1), (0, 1). The caller must pass a covered pixel with
// an uncovered one above, or the first step along maxX is not a boundary edge.
std::vector<GXPoint> trace(const HitMask& mask, std::int64_t x, std::int64_t y) {
    std::vector<GXPoint> points;
    std::int64_t vx = x, vy = y;
    Heading heading = Heading::maxX;
    do {
        // Trying the left turn before the right one matters where two covered pixels touch only at
        // a corner: both turns are possible there, and the left one crosses to the other pixel, so
        // both end up in one outline.
        points.emplace_back(static_cast<double>(vx), static_cast<double>(vy));
        // Straight on first, then the previous heading, then the next one.
        const Heading candidates[] = {heading, previous(heading), next(heading)};
        bool moved = false;
        for (const Heading candidate : candidates) {
            if (canStep(mask, vx, vy, candidate)) {
                step(vx, vy, candidate);
                heading = candidate;
                moved = true;
                break;
            }
        }
        // From a start pixel with an uncovered pixel above, a boundary always goes on.
        DK_ASSERT(moved, "An outline trace lost its boundary");
    } while (vx != x || vy != y);
    return points;
}

} // namespace

std::vector<HitMask::Outline> HitMask::outlinePaths() const {
    std::vector<Outline> outlines;
    // Marks the corners already traced, stored as the pixel to their lower right. Without it, each
    // upper edge pixel of a shape would start the same outline again. The edge of a hole gets an
    // outline too, started from a covered pixel below the hole.
    HitMask visited(width_, height_);
    for (std::int64_t y = 0; y < height_; ++y) {
        for (std::int64_t x = 0; x < width_; ++x) {
            // Only pixels whose upper edge lies on a boundary start a trace.
            if (!isCovered(x, y) || (y > 0 && isCovered(x, y - 1)) || visited.isCovered(x, y)) continue;
            Outline outline(trace(*this, x, y));
            for (const auto& point : outline.points()) {
                // Corners on the mask's right or lower border have no such pixel, and setCoverage
                // ignores them.
                visited.setCoverage(1, static_cast<std::int64_t>(point.x), static_cast<std::int64_t>(point.y));
            }
            outlines.push_back(std::move(outline));
        }
    }
    return outlines;
}

HitMask::Outline::Outline(std::vector<GXPoint> points) : points_(std::move(points)) {
    DK_ASSERT(points_.size() >= 3, "");
}

GXPath HitMask::Outline::path() const {
    GXMutablePath path;
    if (points_.empty()) return path.copy();
    path.addLines(points_);
    path.closeSubpath();
    return std::move(path).take();
}

namespace {
double distance(GXPoint a, GXPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }
} // namespace

double HitMask::Outline::length() const {
    double total = 0;
    for (size_t i = 0; i < points_.size(); ++i) total += distance(points_[i], points_[(i + 1) % points_.size()]);
    return total;
}

HitMask::Outline HitMask::Outline::offset(GXPoint by) const {
    Outline copy = *this;
    for (auto& point : copy.points_) point = GXPoint(point.x + by.x, point.y + by.y);
    return copy;
}

namespace {
// Removes, all at once, every index the rule picks from the points as they stand.
template <typename Rule>
void removeAllAtOnce(std::vector<GXPoint>& points, Rule rule) {
    const size_t n = points.size();
    if (n == 0) return;
    std::vector<GXPoint> kept;
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (!rule(points[(i + n - 1) % n], points[i], points[(i + 1) % n])) kept.push_back(points[i]);
    }
    points = std::move(kept);
}
} // namespace

void HitMask::Outline::removeRedundantPoints() {
    removeAllAtOnce(points_, [](GXPoint prev, GXPoint p, GXPoint next) {
        const bool vertical = prev.x == p.x && p.x == next.x;
        const bool horizontal = prev.y == p.y && p.y == next.y;
        // Exactly one must hold: the middle point of a straight run is dropped, while three equal
        // points, for which both hold, are kept.
        return vertical != horizontal;
    });
}

// Drops inward corners of small steps, so stairs become slopes. With covered pixels on the right,
// (1, 0), (1, 1), (2, 1) loses (1, 1), which is not on the left of the line past it, while the
// outward corner in (0, 0), (1, 0), (1, 1) stays. The slope therefore fills notches and doesn't
// cut into covered pixels.
void HitMask::Outline::introduceDiagonals() {
    removeAllAtOnce(points_, [](GXPoint prev, GXPoint p, GXPoint next) {
        const bool oneStepApart = std::abs(next.x - prev.x) == 1 || std::abs(next.y - prev.y) == 1;
        return !Line{prev, next}.isOnLeft(p) && oneStepApart;
    });
}

// Walks the outline in steps of 8 units and compares each with the straight distance it gained. A
// straight stretch has ratio 1; a step that ends only 3 units away has 8 / 3, about 2.67, and is
// noisy. The outline is noisy if more than one step in 20 is.
bool HitMask::Outline::hasNoisyEdges() const {
    constexpr double stepLength = 8;
    const size_t n = points_.size();
    const double perimeter = length();
    if (n == 0 || !(perimeter > 0)) return false;
    DK_ASSERT(n >= 2, "");
    GXPoint position = points_.front();
    size_t index = 0;
    std::uint64_t steps = 0, noisySteps = 0;
    while (index < n) {
        const GXPoint start = position;
        double remaining = stepLength;
        for (;;) {
            // The last step may run past the final point, so the index wraps onto the closing
            // edge. The positive perimeter guarantees that this walk uses up the step.
            const GXPoint target = points_[index % n];
            const double toTarget = distance(position, target);
            if (toTarget < remaining) {
                remaining -= toTarget;
                position = target;
                ++index;
            } else {
                // No division by zero: toTarget is at least remaining here, and remaining stays
                // above 0.
                const double fraction = remaining / toTarget;
                position = GXPoint(position.x + (target.x - position.x) * fraction,
                                   position.y + (target.y - position.y) * fraction);
                break;
            }
        }
        const double chord = distance(start, position);
        ++steps;
        // A step that ends where it began has chord 0, and the infinite ratio counts as noisy.
        if (stepLength / chord >= 2.4) ++noisySteps;
    }
    return static_cast<double>(noisySteps) / static_cast<double>(steps) > 0.05;
}

// Left is meant with y downward. A point on the line itself is not on the left.
bool HitMask::Line::isOnLeft(GXPoint point) const {
    return (point.x - start.x) * (end.y - start.y) > (point.y - start.y) * (end.x - start.x);
}

double HitMask::Line::distance(GXPoint to) const {
    const double dx = end.x - start.x, dy = end.y - start.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0) return std::hypot(to.x - start.x, to.y - start.y);
    // Clamping keeps the nearest point within the segment: from (0, 0) to (4, 0), the point (6, 0)
    // gives t = 1.5, cut to 1, and a distance of 2.
    const double t = std::clamp(((to.x - start.x) * dx + (to.y - start.y) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(to.x - (start.x + t * dx), to.y - (start.y + t * dy));
}

} // namespace facetry
