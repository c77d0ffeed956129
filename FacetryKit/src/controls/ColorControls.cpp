/*
 * Holds the arithmetic behind color sliders, circular angle sliders, color chips and split
 * rectangles. Linear sliders turn a pointer position into a value from 0 to 1. Circular ones turn
 * a pointer into an angle, write it to all bound angles, and place the knob from an angle using
 * the same axis directions.
 */
#include <FacetryKit/ColorControls.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace facetry {

double ColorSliderGeometry::value(double pointerX) const {
    // The knob's center travels the track less one diameter: with a track of 200 and a knob of 20,
    // pointer 100 gives 90 / 180 = 0.5.
    const double raw = (pointerX - knobDiameter / 2) / (trackWidth - knobDiameter);
    // A track as wide as the knob can give 0 / 0, and clamp would let that NaN through.
    if (std::isnan(raw)) return 0;
    return std::clamp(raw, 0.0, 1.0);
}

std::optional<double> angleAroundCenter(GXPoint point, GXPoint center) {
    const double dx = point.x - center.x;
    const double dy = point.y - center.y;
    if (dx == 0 && dy == 0) return std::nullopt;
    double degrees;
    if (dx == 0) {
        degrees = dy > 0 ? 90 : 270;
    } else if (dy == 0) {
        degrees = dx > 0 ? 0 : 180;
    } else {
        double base = 0;
        if (dx < 0 && dy > 0) base = 90;
        if (dx < 0 && dy < 0) base = 180;
        if (dx > 0 && dy < 0) base = 270;
        double t = std::atan(dy / dx) * 180 / std::numbers::pi;
        // In the quadrants where dy / dx is negative, atan gives a negative angle, and adding 90
        // measures it from the quadrant's start. For dx = -1, dy = 1 that is -45 + 90 = 45 on a
        // base of 90, so 135 degrees.
        if (t <= 0) t += 90;
        degrees = base + t;
    }
    return degrees * std::numbers::pi / 180;
}

const CircularSliderStyle& CircularSliderStyle::classic() {
    static const CircularSliderStyle style{10.0, TrackFill::controlBackground, 1.0, Knob::accentDisc, 1.0};
    return style;
}

const CircularSliderStyle& CircularSliderStyle::newer() {
    static const CircularSliderStyle style{14.0, TrackFill::secondarySystemFill, 0.0, Knob::primaryBar, 3.0};
    return style;
}

GXPoint CircularSliderGeometry::knobCenter(double angle, const CircularSliderStyle& style) const {
    // Keeps the knob's outer edge knobInset inside the radius.
    const double distance = radius - (knobRadius + style.knobInset);
    return {center.x + distance * std::cos(angle), center.y + distance * std::sin(angle)};
}

std::optional<double> CombinedAngles::commonAngle() const {
    if (angles_.empty()) return std::nullopt;
    const double first = angles_.front().value();
    for (const auto& angle : angles_) {
        // Compared exactly, so the smallest difference counts as mixed.
        if (angle.value() != first) return std::nullopt;
    }
    return first;
}

void CombinedAngles::pointerAt(GXPoint point, GXPoint center) const {
    const auto angle = angleAroundCenter(point, center);
    // The exact center has no direction, so the bindings keep their angles.
    if (!angle) return;
    for (const auto& binding : angles_) binding.setValue(*angle);
}

ColorChipLayers ColorChipLayers::forColor(const std::optional<GXColor>& color) {
    ColorChipLayers layers;
    if (!color) {
        layers.missingColorDiagonal = true;
        return layers;
    }
    layers.fill = *color;
    layers.transparencyBackdrop = color->alpha() != 1.0;
    return layers;
}

std::vector<GXPoint> DoubleHalfRectangle::halfTriangle(WhichHalf half, GXRect rect) {
    const double left = rect.origin.x, top = rect.origin.y;
    const double right = left + rect.size.width, bottom = top + rect.size.height;
    if (half == WhichHalf::upper) return {{left, top}, {right, top}, {left, bottom}};
    // The upper triangle turned by half a turn inside the rectangle.
    return {{right, bottom}, {left, bottom}, {right, top}};
}

} // namespace facetry
