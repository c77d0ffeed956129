// Painting a clipped region with a linear or radial gradient.

#include <algorithm>

#include "draw/SVGDraw.h"
#include "nodes/SVGGradient.h"

namespace scalvex {

namespace {

double scaled(SCXLength length) {
    return length.type == kSCXLengthTypePercentage ? length.value / 100.0 : length.value;
}

GXPoint scaled(SCXPoint point) { return GXPoint(scaled(point.x), scaled(point.y)); }

}  // namespace

void DrawGradient(SCXDrawStateContext& draw, SVGGradient* gradient, double paintOpacity) {
    const std::vector<SVGGradientStop*>& stops = gradient->stops();
    if (stops.empty()) return;
    std::vector<GXColor> colors;
    std::vector<double> locations;
    colors.reserve(stops.size());
    locations.reserve(stops.size());
    double previous = 0;
    for (SVGGradientStop* stop : stops) {
        SCXColor color = stop->color().toSCXColor(true);
        color.alpha = stop->opacity() * paintOpacity;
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
        context->drawLinearGradient(platform, scaled(gradient->start()), scaled(gradient->end()), options);
    } else if (scaled(gradient->radius()) <= 0) {
        // A circle of no size has only its outside: the last stop's colour everywhere.
        GXGradient last(std::vector<GXColor>{platform.colors().back()});
        context->drawLinearGradient(last, GXPoint(0, 0), GXPoint(1, 0), options);
    } else {
        context->drawRadialGradient(platform, scaled(gradient->focal()), 0, scaled(gradient->center()),
                                    scaled(gradient->radius()), options);
    }
}

}  // namespace scalvex
