// Gradients: linear and two-circle radial, painted by our own span painter
// where it applies (direct_drawing.cpp), else through Cairo's patterns.
//
// Cairo extends a gradient on both sides (pad) or on neither. To extend on one
// side only, the stops are framed: the end colours are repeated at 0 and 1, and
// a side that must not extend gets a transparent stop at the same location
// before (after) them, which pad then carries outwards. Stops at equal locations
// keep their order in Cairo, so the step is sharp.

#include "context/ContextImpl.h"
#include "raster/GradientSpanPainter.h"

#include <DKFoundation/DKError.h>

#include <algorithm>
#include <cmath>

GXGradient::GXGradient(std::vector<GXColor> colors, std::vector<double> locations, std::optional<GXColorSpace> space)
    : colors_(std::move(colors)), locations_(std::move(locations)), space_(std::move(space)) {
    DK_ASSERT(!colors_.empty(), "A gradient needs at least one colour");
    DK_ASSERT(locations_.empty() || locations_.size() == colors_.size(), "A gradient needs one location per colour");
    if (locations_.empty()) {
        const size_t n = colors_.size();
        for (size_t i = 0; i < n; ++i) locations_.push_back(n == 1 ? 0.0 : static_cast<double>(i) / (n - 1));
    }
    for (double& location : locations_) location = std::isfinite(location) ? std::clamp(location, 0.0, 1.0) : 0.0;
    if (space_) {
        for (auto& color : colors_) {
            if (auto matched = color.convertedTo(*space_)) color = *matched;
        }
    }
}

namespace {

// The stops as Cairo takes them: device colours, framed at both ends.
std::vector<gxraster::GradientStop> framedStops(const GXContext::Impl& impl, const GXGradient& gradient,
                                                uint32_t options) {
    const auto& colors = gradient.colors();
    const auto& locations = gradient.locations();
    std::vector<gxraster::GradientStop> stops;
    stops.reserve(colors.size() + 4);
    const GXDeviceColor transparent{0, 0, 0, 0};
    const GXDeviceColor first = impl.deviceColor(colors.front()), last = impl.deviceColor(colors.back());
    if (!(options & GXGradientDrawsBeforeStartLocation)) stops.push_back({0, transparent});
    stops.push_back({0, first});
    // Locations must not decrease; a stop given out of order sits at its predecessor.
    double previous = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
        previous = std::max(previous, locations[i]);
        stops.push_back({previous, impl.deviceColor(colors[i])});
    }
    stops.push_back({1, last});
    if (!(options & GXGradientDrawsAfterEndLocation)) stops.push_back({1, transparent});
    return stops;
}

// Paints the gradient through Cairo's pattern of it.
void paintThroughCairo(GXContext::Impl& impl, CairoPatternPtr pattern,
                       const std::vector<gxraster::GradientStop>& stops) {
    for (const gxraster::GradientStop& stop : stops) {
        const auto& c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern.get(), stop.location, c[0], c[1], c[2], c[3]);
    }
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    const cairo_matrix_t m = impl.deviceToUser();
    cairo_pattern_set_matrix(pattern.get(), &m);
    impl.draw(GXContext::Impl::Operation::paint, {.pattern = pattern.get()});
}

} // namespace

void GXContext::drawLinearGradient(const GXGradient& gradient, GXPoint start, GXPoint end, uint32_t options) {
    auto& impl = *impl_;
    if (!impl.state().ctmUsable || !start.isFinite() || !end.isFinite()) return;
    const std::vector<gxraster::GradientStop> stops = framedStops(impl, gradient, options);
    if (impl.paintGradientDirectly(gxraster::LinearGradient{start, end}, stops)) return;
    paintThroughCairo(impl, CairoPatternPtr(cairo_pattern_create_linear(start.x, start.y, end.x, end.y)), stops);
}

void GXContext::drawRadialGradient(const GXGradient& gradient, GXPoint startCenter, GXFloat startRadius,
                                   GXPoint endCenter, GXFloat endRadius, uint32_t options) {
    auto& impl = *impl_;
    if (!impl.state().ctmUsable || !startCenter.isFinite() || !endCenter.isFinite() || !std::isfinite(startRadius) ||
        !std::isfinite(endRadius))
        return;
    startRadius = std::max(startRadius, 0.0);
    endRadius = std::max(endRadius, 0.0);
    const std::vector<gxraster::GradientStop> stops = framedStops(impl, gradient, options);
    if (impl.paintGradientDirectly(gxraster::RadialGradient{startCenter, startRadius, endCenter, endRadius}, stops))
        return;
    paintThroughCairo(impl,
                      CairoPatternPtr(cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius,
                                                                  endCenter.x, endCenter.y, endRadius)),
                      stops);
}
