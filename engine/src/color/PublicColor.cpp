/*
 * Derives a two-stop gradient from one colour, and turns platform colour components into public
 * colours. The gradient measures the colour's lightness, picks a shape for it, pushes the channels
 * away from that lightness, shifts them towards white or black, and converts both stops to the
 * caller's space last. Platform components convert directly when their space is known by name;
 * otherwise the platform first brings them to extended linear sRGB.
 */
#include "color/PublicColor.h"

#include "color/ColorSpace.h"
#include "color/SharedColorSpaces.h"

#include <algorithm>
#include <cmath>

namespace QX {

namespace {

// A positive shift moves the derived stop towards white, a negative one towards black.
struct GradientShape {
    float derived_location, given_location, shift;
};

// The lightest colours get a darker partner at the end of the gradient, all others a lighter one
// at its start.
GradientShape gradient_shape(int32_t style, float L) {
    if (style == 1) {
        if (L <= 0.25f) return {0, 0.7f, 0.2f};
        if (L <= 0.7f) return {0, 0.7f, 0.25f};
        if (L <= 0.82f) return {0, 0.7f, 0.34f};
        return {1, 0.3f, -0.11f};
    }
    if (L <= 0.25f) return {0, 0.7f, 0.2f};
    if (L <= 0.5f) return {0, 0.7f, 0.25f};
    if (L <= 0.75f) return {0, 0.7f, 0.3f};
    return {1, 0.3f, -0.1f};
}

// The largest boost up to 0.2 that keeps c + k (c - L) within 0...1.
float boost_limit(float c, float L) {
    const float direction = (c - L) * 0.2f;
    if (direction == 0) return 0.2f;
    const float target = direction > 0 ? 1.0f : 0.0f;
    // With c 0.95 and L 0.5 this is 0.05 / 0.45, about 0.11; with c 0.9 it is 0.25 and the cap of
    // 0.2 wins. A c already past its target gives a negative t and so no boost.
    const float t = (target - c) / (c - L);
    return t < 0 ? 0.0f : std::min(0.2f, t);
}

} // namespace

bool color_gradient(QXColorSpace space, int32_t style, QXColor color, QXColor* colors, double* locations) {
    QX::Fill::Color fill = public_fill_color(color, space);
    float L = 0;
    GradientShape shape{0, 0, 0};
    float k = 0.2f;
    if (style == 0 || style == 1) {
        // The luminance is read while the fill is linear, before it is encoded for the channel
        // arithmetic below.
        fill.convert(srgb_linear_space, 0);
        L = fill.cielab_luminance();
        fill.convert(srgb_space, 0);
        shape = gradient_shape(style, L);
    } else if (style == 2) {
        fill.convert(srgb_space, 0);
        L = 0.2126f * float(fill.r) + 0.7152f * float(fill.g) + 0.0722f * float(fill.b);
        shape = gradient_shape(style, L);
    } else {
        // With no boost and no shift the derived stop equals the given colour, and both sit at
        // location 0.
        k = 0;
    }
    const float c[3] = {fill.r, fill.g, fill.b};
    if (style == 1) {
        const float lowest = std::min({c[0], c[1], c[2]}), highest = std::max({c[0], c[1], c[2]});
        // The third channel lies between these two, so the smaller of their limits suits it as
        // well.
        k = std::min(boost_limit(highest, L), boost_limit(lowest, L));
    }
    float derived[3];
    for (int i = 0; i < 3; ++i) {
        const float boosted = c[i] + k * (c[i] - L);
        // Style 2 with grey 0.4 has L 0.4 and shift 0.25: no boost, then 0.4 + 0.25 * 0.6 = 0.55.
        // Grey 0.8 has shift -0.1 and becomes 0.72.
        derived[i] = shape.shift >= 0 ? boosted + shape.shift * (1 - boosted) : boosted + shape.shift * boosted;
    }
    QXColor stops[2] = {{derived[0], derived[1], derived[2], color.alpha}, {c[0], c[1], c[2], color.alpha}};
    double where[2] = {shape.derived_location, shape.given_location};
    // Stops go out in rising location, so the pair 1 and 0.3 changes places along with its
    // colours.
    if (where[1] < where[0]) {
        std::swap(stops[0], stops[1]);
        std::swap(where[0], where[1]);
    }
    // The stops were derived in the fill's space; the caller's space gets them.
    const auto to = engine_color_space(space);
    if (fill.space && to) {
        const ColorSpace::Conversion conversion(*fill.space, 0, *to, 0);
        for (QXColor& stop : stops) {
            const float3v v = conversion(float3v{stop.red, stop.green, stop.blue});
            stop = {v.r, v.g, v.b, stop.alpha};
        }
    }
    colors[0] = stops[0];
    colors[1] = stops[1];
    locations[0] = where[0];
    locations[1] = where[1];
    return true;
}

QXColor color_from_components(const GXColorSpace& space, const double* components, QXColorSpace target) {
    float3v value;
    float alpha;
    ColorSpace source = srgb_linear_space;
    if (const auto mapped = color_space_from_gx(&space)) {
        source = *mapped;
        if (mapped->primaries() == ColorSpace::gray) {
            value = {static_cast<float>(components[0]), 0, 0};
            alpha = static_cast<float>(components[1]);
        } else {
            value = {static_cast<float>(components[0]), static_cast<float>(components[1]),
                     static_cast<float>(components[2])};
            alpha = static_cast<float>(components[3]);
        }
    } else {
        // A space the engine does not know: through the platform to extended linear sRGB.
        const size_t count = space.numberOfComponents();
        alpha = static_cast<float>(components[count]);
        // White remains for a pattern, a space without channels or a failed conversion; alpha is
        // kept in each case.
        value = {1, 1, 1};
        if (space.model() != GXColorSpaceModel::pattern && count > 0) {
            const GXColor color(space, std::span<const double>(components, count + 1));
            if (const auto converted = color.convertedTo(extended_linear_srgb_colorspace())) {
                const auto c = converted->components();
                value = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
            }
        }
    }
    const ColorSpace destination = engine_color_space(target).value_or(srgb_space);
    if (!(source == destination)) value = ColorSpace::Conversion(source, 0, destination, 0)(value);
    return {value.r, value.g, value.b, alpha};
}

QXColor color_from_gx_color(const GXColor& color, QXColorSpace target) {
    return color_from_components(color.colorSpace(), color.components().data(), target);
}

} // namespace QX
