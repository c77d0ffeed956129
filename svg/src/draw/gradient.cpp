// Painting a clipped region with a linear or radial gradient.

#include <algorithm>
#include <cmath>

#include "draw/SVGDraw.h"
#include "nodes/SVGGradient.h"

namespace scalvex {

double ResolveLength(SCXLength length, double reference) {
    return length.type == kSCXLengthTypePercentage ? length.value / 100.0 * reference : length.value;
}

double DiagonalReference(GXSize viewport) {
    return std::sqrt((viewport.width * viewport.width + viewport.height * viewport.height) / 2);
}

namespace {

double scaled(SCXLength length) { return ResolveLength(length, 1); }

} // namespace

void DrawGradient(SCXDrawStateContext& draw, SVGGradient* gradient, double paintOpacity, bool userSpace) {
    // Object-bounding-box units map the unit square onto the box; in user space a
    // percentage is a share of the viewport.
    GXSize base = userSpace ? draw.top().viewport : GXSize(1, 1);
    auto point = [base](SCXPoint p) {
        return GXPoint(ResolveLength(p.x, base.width), ResolveLength(p.y, base.height));
    };
    double radius = ResolveLength(gradient->radius(), userSpace ? DiagonalReference(base) : 1);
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
    GXGradient platform(std::move(colors), std::move(locations));
    uint32_t options = GXGradientDrawsBeforeStartLocation | GXGradientDrawsAfterEndLocation;
    GXContext* context = draw.context;
    context->concatCTM(gradient->gradientTransform());
    if (gradient->type() == SVGGradient::linear) {
        context->drawLinearGradient(platform, point(gradient->start()), point(gradient->end()), options);
    } else if (radius <= 0) {
        // A circle of no size has only its outside: the last stop's colour everywhere.
        GXGradient last(std::vector<GXColor>{platform.colors().back()});
        context->drawLinearGradient(last, GXPoint(0, 0), GXPoint(1, 0), options);
    } else {
        context->drawRadialGradient(platform, point(gradient->focal()), 0, point(gradient->center()), radius, options);
    }
}

} // namespace scalvex
