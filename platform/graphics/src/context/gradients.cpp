// Gradients: Cairo's linear and two-circle radial gradients.
//
// Cairo extends a gradient on both sides (pad) or on neither. To extend on one
// side only, the stops are framed: the end colours are repeated at 0 and 1, and
// a side that must not extend gets a transparent stop at the same location
// before (after) them, which pad then carries outwards. Stops at equal locations
// keep their order in Cairo, so the step is sharp.

#include "context/ContextImpl.h"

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

void addStops(const GXContext::Impl& impl, cairo_pattern_t* pattern, const GXGradient& gradient, uint32_t options) {
    const auto& colors = gradient.colors();
    const auto& locations = gradient.locations();
    std::vector<GXDeviceColor> device;
    device.reserve(colors.size());
    for (const auto& color : colors) device.push_back(impl.deviceColor(color));
    auto add = [&](double location, const GXDeviceColor& c) {
        cairo_pattern_add_color_stop_rgba(pattern, location, c[0], c[1], c[2], c[3]);
    };
    const GXDeviceColor transparent{0, 0, 0, 0};
    if (!(options & GXGradientDrawsBeforeStartLocation)) add(0, transparent);
    add(0, device.front());
    // Locations must not decrease; a stop given out of order sits at its predecessor.
    double previous = 0;
    for (size_t i = 0; i < device.size(); ++i) {
        previous = std::max(previous, locations[i]);
        add(previous, device[i]);
    }
    add(1, device.back());
    if (!(options & GXGradientDrawsAfterEndLocation)) add(1, transparent);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
}

bool finite(GXPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

} // namespace

void GXContext::drawLinearGradient(const GXGradient& gradient, GXPoint start, GXPoint end, uint32_t options) {
    auto& impl = *impl_;
    if (!impl.state().ctmUsable || !finite(start) || !finite(end)) return;
    CairoPatternPtr pattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    addStops(impl, pattern.get(), gradient, options);
    const cairo_matrix_t m = impl.deviceToUser();
    cairo_pattern_set_matrix(pattern.get(), &m);
    impl.draw(Impl::Operation::paint, {.pattern = pattern.get()});
}

void GXContext::drawRadialGradient(const GXGradient& gradient, GXPoint startCenter, GXFloat startRadius,
                                   GXPoint endCenter, GXFloat endRadius, uint32_t options) {
    auto& impl = *impl_;
    if (!impl.state().ctmUsable || !finite(startCenter) || !finite(endCenter) || !std::isfinite(startRadius) ||
        !std::isfinite(endRadius))
        return;
    CairoPatternPtr pattern(cairo_pattern_create_radial(startCenter.x, startCenter.y, std::max(startRadius, 0.0),
                                                        endCenter.x, endCenter.y, std::max(endRadius, 0.0)));
    addStops(impl, pattern.get(), gradient, options);
    const cairo_matrix_t m = impl.deviceToUser();
    cairo_pattern_set_matrix(pattern.get(), &m);
    impl.draw(Impl::Operation::paint, {.pattern = pattern.get()});
}
