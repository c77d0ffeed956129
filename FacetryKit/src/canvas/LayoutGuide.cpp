/*
 * Finds how far moving frames must shift to line up with target frames, and which lines to show
 * where they coincide. Both searches treat the moving frames as one union and compare its minimum,
 * middle and maximum on each axis with those of every target. A caller shifts the frames by the
 * snap offset first and then asks for guides, since that search does not move anything itself.
 * Guides at one location are merged, and can then be transformed, described or turned into a
 * rectangle for drawing.
 */
#include <FacetryKit/LayoutGuide.h>

#include <DKFoundation/Locale.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

namespace facetry {
namespace {

constexpr std::array<double, 3> fractions{0, 0.5, 1};
constexpr std::array<Axis2D, 2> axes{Axis2D::x, Axis2D::y};

// A guide on the x axis is a vertical line: its location is an x, and its range runs along y.
double line(const GXRect& rect, Axis2D axis, double fraction) {
    return axis == Axis2D::x ? rect.minX() + fraction * rect.width() : rect.minY() + fraction * rect.height();
}

double across(const GXPoint& point, Axis2D axis) { return axis == Axis2D::x ? point.y : point.x; }
double along(const GXPoint& point, Axis2D axis) { return axis == Axis2D::x ? point.x : point.y; }

// Starting from the null rectangle instead of a zero one keeps the origin out of the union.
GXRect unionOf(const std::vector<GXRect>& frames) {
    GXRect result = GXRect::null();
    for (const GXRect& frame : frames) result = result.unionWith(frame);
    return result;
}

std::pair<GXPoint, GXPoint> endPoints(const LayoutGuide& guide) {
    const double l = guide.snapLocation.location;
    if (guide.snapLocation.axis == Axis2D::x) return {GXPoint(l, guide.min), GXPoint(l, guide.max)};
    return {GXPoint(guide.min, l), GXPoint(guide.max, l)};
}

} // namespace

// The axes are solved separately, so x may snap to one target and y to another. An axis with no
// line within snapTolerance keeps a correction of 0. For example, moving lines at 98, 123 and 148
// against target lines at 100, 150 and 200 are nearest at a distance of 2, and if that is within
// tolerance the offset is 100 - 98 = +2.
GXPoint LayoutGuide::snapOffset(const std::vector<GXRect>& movingFrames, const std::vector<GXRect>& targetFrames) {
    if (movingFrames.empty()) return {0, 0};
    const GXRect moving = unionOf(movingFrames);
    GXPoint offset(0, 0);
    for (Axis2D axis : axes) {
        double best = std::numeric_limits<double>::infinity();
        double correction = 0;
        for (double f : fractions) {
            const double m = line(moving, axis, f);
            for (double g : fractions) {
                for (const GXRect& target : targetFrames) {
                    const double c = line(target, axis, g);
                    const double distance = std::abs(m - c);
                    // Later candidates must be strictly nearer: ties go to the first found.
                    if (distance <= snapTolerance && distance < best) {
                        best = distance;
                        correction = c - m;
                    }
                }
            }
        }
        (axis == Axis2D::x ? offset.x : offset.y) = correction;
    }
    return offset;
}

std::vector<LayoutGuide> LayoutGuide::guides(const std::vector<GXRect>& movingFrames,
                                             const std::vector<GXRect>& targetFrames) {
    if (movingFrames.empty()) return {};
    const GXRect moving = unionOf(movingFrames);
    std::vector<LayoutGuide> found;
    for (Axis2D axis : axes) {
        const Axis2D other = axis == Axis2D::x ? Axis2D::y : Axis2D::x;
        for (double f : fractions) {
            const double m = line(moving, axis, f);
            for (double g : fractions) {
                for (const GXRect& target : targetFrames) {
                    if (!(std::abs(m - line(target, axis, g)) < coincidenceTolerance)) continue;
                    // The guide lies on the moving line, not the target's, so several targets
                    // meeting the same line share one exact key for merged(). Its range covers
                    // both frames: a moving frame at 0 to 50 and a target at 80 to 120 give 0 to
                    // 120.
                    found.push_back({{m, axis},
                                     std::min(line(moving, other, 0), line(target, other, 0)),
                                     std::max(line(moving, other, 1), line(target, other, 1))});
                }
            }
        }
    }
    return merged(found);
}

std::vector<LayoutGuide> LayoutGuide::merged(const std::vector<LayoutGuide>& guides) {
    // Holds positions in the result, not pointers, because the result may reallocate as it grows.
    // Guides keep the order in which their locations first appear.
    std::unordered_map<SnapLocation, std::size_t, LayoutGuideSnapLocationHash> index;
    std::vector<LayoutGuide> result;
    for (const LayoutGuide& guide : guides) {
        const auto [at, inserted] = index.try_emplace(guide.snapLocation, result.size());
        if (inserted) {
            result.push_back(guide);
            continue;
        }
        LayoutGuide& kept = result[at->second];
        // The range grows to cover both guides, with any gap between them: 0 to 10 and 40 to 50
        // become 0 to 50. Locations must be equal exactly to get here, so near neighbours stay
        // separate.
        kept.min = std::min(kept.min, guide.min);
        kept.max = std::max(kept.max, guide.max);
    }
    return result;
}

// Both end points are transformed, and the guide survives only if they still share one coordinate
// on its axis. A quarter turn therefore yields nothing for a guide with length, as the axis is
// never swapped.
std::optional<LayoutGuide> LayoutGuide::applying(const LayoutGuide& guide, const GXAffineTransform& transform) {
    const Axis2D axis = guide.snapLocation.axis;
    const auto [a, b] = endPoints(guide);
    const GXPoint p = transform.apply(a), q = transform.apply(b);
    if (along(p, axis) != along(q, axis)) return std::nullopt;
    // A flip can exchange the ends, so the range is ordered again.
    return LayoutGuide{{along(p, axis), axis},
                       std::min(across(p, axis), across(q, axis)),
                       std::max(across(p, axis), across(q, axis))};
}

std::string LayoutGuide::description() const {
    const auto number = [](double value) { return dk::Locale::formattedDecimal(value, 1).value_or(""); };
    return "<LayoutGuide at=\"" + std::string(snapLocation.axis == Axis2D::x ? "x" : "y") + "=" +
           number(snapLocation.location) + "\" range=\"" + number(min) + "..." + number(max) + "\">";
}

GXRect LayoutGuide::drawnRect(GXFloat outset) const {
    const auto [a, b] = endPoints(*this);
    // The end points span a rectangle without thickness, and the negative inset widens it on all
    // four sides, the ends too: x = 10 from 0 to 100 with an outset of 1 covers 9 to 11 by -1 to
    // 101.
    return GXRect::fromPoints(a, b).standardized().insetBy(-outset, -outset);
}

std::size_t LayoutGuideSnapLocationHash::operator()(const LayoutGuide::SnapLocation& location) const {
    // -0.0 hashes as 0.0, as it compares equal.
    const double value = location.location == 0 ? 0.0 : location.location;
    // Doubling leaves the lowest bit for the axis, so x and y guides at the same location hash
    // apart.
    return std::hash<double>()(value) * 2 + (location.axis == Axis2D::x ? 0 : 1);
}

} // namespace facetry
