// Painting a clipped region with a linear or radial gradient.

#include <algorithm>
#include <array>
#include <cmath>

#include "draw/SVGDraw.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGRendering.h"

namespace scalvex {

double ResolveLength(SCXLength length, double reference) {
    return length.type == kSCXLengthTypePercentage ? length.value / 100.0 * reference : length.value;
}

double DiagonalReference(GXSize viewport) {
    return std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) / 2);
}

namespace {

double scaled(SCXLength length) { return ResolveLength(length, 1); }

// A repeated or reflected gradient is drawn as a padded one whose stops run
// through every period the painted region reaches. Past this many periods each
// is far below a pixel on any target, so the count stops growing there.
constexpr int kMaxSpreadPeriods = 4096;

struct SpreadStops {
    std::vector<GXColor> colors;
    std::vector<double> locations;
};

// The stops of periods first...first + count - 1 laid over 0...1; reflect runs
// every odd period backwards.
SpreadStops spreadStops(const std::vector<GXColor>& colors, const std::vector<double>& locations, bool reflect,
                        int first, int count) {
    SpreadStops out;
    out.colors.reserve(colors.size() * static_cast<size_t>(count));
    out.locations.reserve(colors.size() * static_cast<size_t>(count));
    const size_t n = colors.size();
    for (int period = first; period < first + count; ++period) {
        const bool backwards = reflect && (period % 2 != 0);
        for (size_t i = 0; i < n; ++i) {
            const size_t k = backwards ? n - 1 - i : i;
            const double local = backwards ? 1 - locations[k] : locations[k];
            out.colors.push_back(colors[k]);
            out.locations.push_back((period - first + local) / count);
        }
    }
    return out;
}

// The corners of region seen in the gradient's own space.
std::array<GXPoint, 4> cornersInGradientSpace(const GXRect& region, const GXAffineTransform& gradientTransform) {
    const GXAffineTransform inverse = gradientTransform.inverted();
    const GXPoint o = region.origin;
    const GXSize s = region.size;
    return {inverse.apply(o), inverse.apply(GXPoint(o.x + s.width, o.y)), inverse.apply(GXPoint(o.x, o.y + s.height)),
            inverse.apply(GXPoint(o.x + s.width, o.y + s.height))};
}

} // namespace

void DrawGradient(SCXDrawStateContext& draw, SVGGradient* gradient, double paintOpacity, bool userSpace,
                  const GXRect& region) {
    // Object-bounding-box units map the unit square onto the box; in user space a
    // percentage is a share of the viewport.
    GXSize base = userSpace ? draw.top().viewport : GXSize(1, 1);
    auto point = [base](SCXPoint p) {
        return GXPoint(ResolveLength(p.x, base.width), ResolveLength(p.y, base.height));
    };
    double radius = ResolveLength(gradient->radius(), userSpace ? DiagonalReference(base) : 1);
    // The focal circle lies within the outer one.
    const double focalRadius =
        std::clamp(ResolveLength(gradient->focalRadius(), userSpace ? DiagonalReference(base) : 1), 0.0,
                   std::max(radius, 0.0));
    const std::vector<SVGRef<SVGGradientStop>>& stops = gradient->stops();
    if (stops.empty() || !draw.budget->chargeGradientStops(stops.size())) return;
    std::vector<GXColor> colors;
    std::vector<double> locations;
    colors.reserve(stops.size());
    locations.reserve(stops.size());
    double previous = 0;
    for (const SVGRef<SVGGradientStop>& stop : stops) {
        SCXColor color = stop->color().toSCXColor(true);
        // A stop colour's own alpha (rgba, hsla) combines with its opacity.
        color.alpha *= stop->opacity() * paintOpacity;
        colors.push_back(GXColorFromSCXColor(color, draw.preferredColorSpace));
        // Locations never run backwards: a stop before its predecessor sits on it.
        double location = std::clamp(scaled(stop->offset()), 0.0, 1.0);
        previous = std::max(previous, location);
        locations.push_back(previous);
    }
    uint32_t options = GXGradientDrawsBeforeStartLocation | GXGradientDrawsAfterEndLocation;
    GXContext* context = draw.context;
    const uint32_t spread = gradient->spreadMethod();
    const bool reflect = spread == SVGGradient::reflect;
    // A transform origin lies in the gradient's space: the viewport's in user
    // space, the unit square in box units.
    const GXAffineTransform transform = SVGNodeTransformAboutOrigin(gradient, gradient->gradientTransform(), base);
    const std::array<GXPoint, 4> corners = cornersInGradientSpace(region, transform);
    context->concatCTM(transform);
    if (gradient->type() == SVGGradient::linear) {
        GXPoint start = point(gradient->start()), end = point(gradient->end());
        const double dx = end.x - start.x, dy = end.y - start.y, length2 = dx * dx + dy * dy;
        if (spread != SVGGradient::pad && length2 > 0) {
            // The periods the region spans along the gradient's axis.
            double lowest = INFINITY, highest = -INFINITY;
            for (GXPoint corner : corners) {
                const double t = ((corner.x - start.x) * dx + (corner.y - start.y) * dy) / length2;
                lowest = std::min(lowest, t);
                highest = std::max(highest, t);
            }
            const double first = std::max(std::floor(lowest), -kMaxSpreadPeriods / 2.0);
            const double last = std::min(std::ceil(highest), first + kMaxSpreadPeriods);
            const int count = std::max(1, static_cast<int>(last - first));
            if (count > 1 || first != 0) {
                SpreadStops periods = spreadStops(colors, locations, reflect, static_cast<int>(first), count);
                if (!draw.budget->chargeGradientStops(periods.colors.size())) return;
                GXGradient platform(std::move(periods.colors), std::move(periods.locations));
                const GXPoint from(start.x + first * dx, start.y + first * dy);
                const GXPoint to(start.x + (first + count) * dx, start.y + (first + count) * dy);
                context->drawLinearGradient(platform, from, to, options);
                return;
            }
        }
        context->drawLinearGradient(GXGradient(std::move(colors), std::move(locations)), start, end, options);
    } else if (radius <= 0) {
        // A circle of no size has only its outside: the last stop's colour everywhere.
        GXGradient last(std::vector<GXColor>{colors.back()});
        context->drawLinearGradient(last, GXPoint(0, 0), GXPoint(1, 0), options);
    } else {
        const GXPoint focal = point(gradient->focal()), center = point(gradient->center());
        const double ex = center.x - focal.x, ey = center.y - focal.y;
        const double inside = radius * radius - (ex * ex + ey * ey);
        if (spread != SVGGradient::pad && inside > 1e-9 * radius * radius) {
            // The circle through a point at parameter t has its centre at
            // focal + t (center - focal) and radius t r; the region's farthest
            // corner gives the periods needed.
            double highest = 0;
            for (GXPoint corner : corners) {
                const double qx = corner.x - focal.x, qy = corner.y - focal.y;
                const double qe = qx * ex + qy * ey, q2 = qx * qx + qy * qy;
                highest = std::max(highest, (-qe + std::sqrt(qe * qe + inside * q2)) / inside);
            }
            const int count = static_cast<int>(std::clamp(std::ceil(highest), 1.0, double(kMaxSpreadPeriods)));
            if (count > 1) {
                SpreadStops periods = spreadStops(colors, locations, reflect, 0, count);
                if (!draw.budget->chargeGradientStops(periods.colors.size())) return;
                GXGradient platform(std::move(periods.colors), std::move(periods.locations));
                const GXPoint outer(focal.x + count * ex, focal.y + count * ey);
                context->drawRadialGradient(platform, focal, focalRadius, outer,
                                            focalRadius + (radius - focalRadius) * count, options);
                return;
            }
        }
        context->drawRadialGradient(GXGradient(std::move(colors), std::move(locations)), focal, focalRadius, center,
                                    radius, options);
    }
}

} // namespace scalvex
