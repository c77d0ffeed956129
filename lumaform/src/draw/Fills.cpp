/*
 * Turns a fill into two end colours and a line for them to run along, and paints them through a
 * drawing context. paintFill() takes the colours from fillStops() and the line from
 * fillPlacement(), then either fills a rectangle or draws a linear gradient. Colours are worked on
 * in Display P3 with straight alpha; HSL serves the lighter top of an automatic gradient.
 */
#include "draw/Fills.h"

#include <algorithm>
#include <cmath>

#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXGradient.h>

namespace lmf {

std::array<double, 4> displayP3Components(const GXColor& color) {
    const auto matched = color.convertedTo(GXColorSpace::displayP3());
    if (!matched) return {0, 0, 0, 0};
    const auto c = matched->components();
    return {c[0], c[1], c[2], c[3]};
}

namespace {

struct HSL {
    double h, s, l;
};

HSL toHSL(double r, double g, double b) {
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    const double l = (maxC + minC) / 2;
    const double d = maxC - minC;
    // Greys leave here with hue and saturation 0. Beyond this line d is above 0, so for channels
    // within 0 to 1 the lightness lies strictly between 0 and 1 and neither division below is by
    // zero.
    if (d <= 0) return {0, 0, l};
    const double s = d / (1 - std::fabs(2 * l - 1));
    double h;
    // This sector is negative when blue exceeds green: (1, 0, 0.5) gives -0.5, so -30 degrees,
    // which the last step brings to 330.
    if (maxC == r) h = std::fmod((g - b) / d, 6.0);
    else if (maxC == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
    if (h < 0) h += 360;
    return {h, s, l};
}

// Undoes toHSL(): c is the spread between the largest and smallest channel, x the middle channel's
// height above the smallest, and m the smallest channel, added to all three at the end. Each 60
// degrees of hue decides which channels take c and x.
std::array<double, 3> fromHSL(const HSL& hsl) {
    const double c = (1 - std::fabs(2 * hsl.l - 1)) * hsl.s;
    const double hp = std::fmod(hsl.h, 360.0) / 60;
    const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    const double m = hsl.l - c / 2;
    return {r + m, g + m, b + m};
}

// The top of an automatic gradient: a quarter of the way to white, turned a few
// degrees of hue, the way light falling on a coloured plate shifts it.
constexpr double automaticLightening = 0.25;
constexpr double automaticHueShift = 8;

GXGradient twoStopGradient(const GXColor& a, const GXColor& b) {
    return GXGradient({a, b}, {0, 1}, GXColorSpace::displayP3());
}

// Scales the colour channels and leaves alpha alone, so dimming darkens without making the fill
// more transparent.
GXColor dimmed(const GXColor& color, double factor) {
    const auto c = displayP3Components(color);
    return GXColor::displayP3(c[0] * factor, c[1] * factor, c[2] * factor, c[3]);
}

} // namespace

std::array<GXColor, 2> automaticGradientColors(const GXColor& color) {
    const auto c = displayP3Components(color);
    // The clamp keeps the channels in the range toHSL() needs; the bottom colour is returned from
    // the unclamped ones.
    HSL hsl = toHSL(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0));
    // Pure red (1, 0, 0) goes from lightness 0.5 to 0.625 and from hue 0 to 8, which gives a top
    // of (1, 0.35, 0.25).
    hsl.l = hsl.l + (1 - hsl.l) * automaticLightening;
    hsl.h = std::fmod(hsl.h + automaticHueShift, 360.0);
    const auto top = fromHSL(hsl);
    return {GXColor::displayP3(top[0], top[1], top[2], c[3]), GXColor::displayP3(c[0], c[1], c[2], c[3])};
}

FillStops fillStops(const Icon::Fill& fill, double dimming) {
    // A fill with fewer colours than its kind reads gets clear for the missing ones, so a gradient
    // with one colour runs to clear.
    auto colorAt = [&](std::size_t i) { return i < fill.colors.size() ? fill.colors[i].color() : GXColor::clear(); };
    switch (fill.kind) {
    case Icon::Fill::Kind::solid: return {colorAt(0), colorAt(0), true};
    case Icon::Fill::Kind::gradient: return {colorAt(0), colorAt(1), false};
    case Icon::Fill::Kind::automaticGradient: {
        const auto colors = automaticGradientColors(colorAt(0));
        return {dimmed(colors[0], dimming), dimmed(colors[1], dimming), false};
    }
    case Icon::Fill::Kind::systemLightChicletGradient:
        // The system gradients use fixed greys and ignore both the fill's colours and the dimming.
        return {GXColor::genericGray(RenderingParameters::systemLightTop),
                GXColor::genericGray(RenderingParameters::systemLightBottom), false};
    case Icon::Fill::Kind::systemDarkChicletGradient:
        return {GXColor::genericGray(RenderingParameters::systemDarkTop),
                GXColor::genericGray(RenderingParameters::systemDarkBottom), false};
    }
    return {GXColor::clear(), GXColor::clear(), true};
}

Icon::GradientPlacement fillPlacement(const Icon::Fill& fill) {
    return fill.placement.value_or(Icon::GradientPlacement{{0.5, 0}, {0.5, 1}});
}

void paintFill(GXContext& context, const Icon::Fill& fill, const GXRect& box, double dimming) {
    const Icon::GradientPlacement placement = fillPlacement(fill);
    const GXPoint start(box.origin.x + placement.start.x * box.size.width,
                        box.origin.y + placement.start.y * box.size.height);
    const GXPoint end(box.origin.x + placement.end.x * box.size.width,
                      box.origin.y + placement.end.y * box.size.height);
    // Both end colours go on past the gradient's line, so parts of the clip beyond a start or end
    // inside the box are painted too.
    const uint32_t extend = GXGradientDrawsBeforeStartLocation | GXGradientDrawsAfterEndLocation;
    const FillStops stops = fillStops(fill, dimming);
    if (stops.solid) {
        context.setFillColor(stops.start);
        // Grown by its own size on every side, so the colour also reaches parts of the clip
        // outside the box: a box from x 0 to 100 is filled from -100 to 200.
        context.fillRect(box.insetBy(-box.size.width, -box.size.height));
        return;
    }
    context.drawLinearGradient(twoStopGradient(stops.start, stops.end), start, end, extend);
}

} // namespace lmf
