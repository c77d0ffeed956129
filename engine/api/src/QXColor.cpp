/*
 * Implements the public colour calls over the engine's colour code: structs of four floats come
 * in, become engine values, are worked on there and are turned back. Colour spaces travel as
 * public numbers and pass through engine_space, which gives nothing for a number it cannot map;
 * the callers decide what that means. Conversions and the sRGB transfer functions change red,
 * green and blue and carry alpha over. Nothing is remembered between calls, so they need no order.
 */
#include "Vantrel/QXColor.h"

#include "color/ColorMode.h"
#include "color/ColorSpace.h"
#include "color/EnumConverters.h"
#include "color/FillColor.h"
#include "color/PublicColor.h"
#include "color/SharedColorSpaces.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using QX::ColorSpace;

const QXColor QXColorClear = {0, 0, 0, 0};
const QXColor QXColorBlack = {0, 0, 0, 1};
const QXColor QXColorWhite = {1, 1, 1, 1};
// The four components equal QXColorInvalidComponent. That value is exact in a float, so
// QXColorEqualToColor can recognise a copy of this constant.
const QXColor QXColorNull = {-32768, -32768, -32768, -32768};
const float QXColorInvalidComponent = -32768;

namespace {

std::optional<ColorSpace> engine_space(QXColorSpace space) {
    const auto byte = qx_color_space(space);
    if (!byte) return std::nullopt;
    return ColorSpace(*byte);
}

QXColorSpace public_space(ColorSpace space) { return qx_color_space(std::optional<QX::ColorSpaceByte>(space.value)); }

// The components go through QX::half, so mixing works at that type's precision rather than at
// float's.
QX::Fill::Color fill_color(QXColor c, std::optional<ColorSpace> space) {
    return {
        QX::half(c.red), QX::half(c.green), QX::half(c.blue), QX::half(c.alpha), QX::half(0.0f), QX::half(0.0f), space};
}

QXColor public_color(const QX::Fill::Color& c) { return {c.r, c.g, c.b, c.a}; }

QX::float3v rgb(QXColor c) { return {c.red, c.green, c.blue}; }

QXColor with_rgb(QXColor c, QX::float3v v) { return {v.r, v.g, v.b, c.alpha}; }

} // namespace

QXColorMode QXColorModeMake(QXColorComponent component, QXColorSpace space) {
    // Component 5 in space 2 gives 0x80 | 0x500 | 0x20000 = 0x20580. The two readers below take
    // the fields apart again, eight bits each, so larger values would not survive the trip.
    return 0x80u | (static_cast<uint32_t>(component) << 8) | (static_cast<uint32_t>(space) << 16);
}

QXColorSpace QXColorModeWorkingColorSpace(QXColorMode mode) {
    if ((mode & 0xFF) == 0x80) return static_cast<QXColorSpace>((mode >> 16) & 0xFF);
    // A mode whose low byte is not 0x80 is looked up among the engine's simple modes; one not
    // found there gives 0.
    if (const auto simple = QX::simple_color_mode(mode)) return public_space(simple->working);
    return 0;
}

bool QXColorModeHasExtendedRange(QXColorMode mode) {
    if ((mode & 0xFF) == 0x80) return ((mode >> 8) & 0xFF) == 5;
    const auto simple = QX::simple_color_mode(mode);
    return simple && simple->extended_range;
}

QXColor QXColorMake(float red, float green, float blue, float alpha) { return {red, green, blue, alpha}; }

QXColor QXColorMakeLinear(float red, float green, float blue, float alpha) {
    return QXColorToLinear({red, green, blue, alpha});
}

// The public sRGB functions use their own constants (1/12.92 as 0.0773993805).
QXColor QXColorToLinear(QXColor color) {
    auto decode = [](float x) {
        const float m = std::fabs(x);
        // The curve works on the magnitude and the sign is put back, so negative components mirror
        // positive ones: 0.5 gives about 0.214 and -0.5 about -0.214.
        return std::copysign(m <= 0.04045f ? m * 0.0773993805f : std::pow(m * 0.947867334f + 0.0521327034f, 2.4f), x);
    };
    return {decode(color.red), decode(color.green), decode(color.blue), color.alpha};
}

QXColor QXColorFromLinear(QXColor color) {
    return {QX::srgb_encode(color.red), QX::srgb_encode(color.green), QX::srgb_encode(color.blue), color.alpha};
}

QXColor QXColorConvert(QXColor color, QXColorSpace source, QXColorSpace destination) {
    const auto from = engine_space(source), to = engine_space(destination);
    // With either space unknown the colour comes back unchanged, which a caller cannot tell from a
    // conversion that changed nothing.
    if (!from || !to) return color;
    return with_rgb(color, ColorSpace::Conversion(*from, 0, *to, 0)(rgb(color)));
}

void QXColorConvertArray(QXColor* colors, size_t count, QXColorSpace source, float source_headroom,
                         QXColorSpace destination, float destination_headroom) {
    const auto from = engine_space(source), to = engine_space(destination);
    if (!from || !to || count == 0 || !colors) return;
    // The conversion is built once and applied in place to the whole array.
    const ColorSpace::Conversion conversion(*from, source_headroom, *to, destination_headroom);
    for (size_t i = 0; i < count; ++i) colors[i] = with_rgb(colors[i], conversion(rgb(colors[i])));
}

QXColor QXColorAdd(QXColor a, QXColor b, float weight_a, float weight_b, QXColorSpace space, int32_t interpolation) {
    const auto engine = engine_space(space);
    QX::Fill::Color mixed = fill_color(a, engine);
    // An interpolation number outside 0 to 3 is pulled to the nearer end before the cast, so 7
    // acts as 3.
    mixed.mix(fill_color(b, engine), weight_a, weight_b,
              static_cast<QX::ColorInterpolation>(std::clamp(interpolation, 0, 3)));
    // The result is handed back in the space asked for; with an unknown space it stays as mix left
    // it.
    if (engine) mixed.convert(*engine, 0);
    return public_color(mixed);
}

bool QXColorEqualToColor(QXColor a, QXColor b) {
    // The comparison is exact, with no tolerance, and a colour holding a NaN is not even equal to
    // itself.
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

QXColor QXColorFromComponents2(const GXColorSpace& space, const double* components, QXColorSpace target) {
    return QX::color_from_components(space, components, target);
}

QXColor QXColorFromComponents(const GXColorSpace& space, const double* components, bool linear) {
    return QXColorFromComponents2(space, components, linear ? 2 : 1);
}

QXColor QXColorFromGXColor(const GXColor& color, bool linear) {
    return QXColorFromComponents(color.colorSpace(), color.components().data(), linear);
}

QXColor QXColorFromGXColor2(const GXColor& color, QXColorSpace target) {
    return QX::color_from_gx_color(color, target);
}

std::optional<GXColor> QXColorCopyGXColor(QXColor color, QXColorSpace space) {
    const ColorSpace engine = engine_space(space).value_or(QX::srgb_space);
    auto outside = [](float v) { return v < 0 || v > 1; };
    // Alpha plays no part in choosing the extended space: red 1.2 asks for it, alpha 1.2 does not.
    const bool extended = outside(color.red) || outside(color.green) || outside(color.blue);
    const GXColorSpace* platform = QX::gx_color_space(engine, extended);
    if (!platform) return std::nullopt;
    // A space of one component takes red as its value; green and blue are dropped.
    if (platform->numberOfComponents() == 1) return GXColor(*platform, {double(color.red), double(color.alpha)});
    return GXColor(*platform, {double(color.red), double(color.green), double(color.blue), double(color.alpha)});
}

bool QXColorMakeGradient(QXColorSpace space, int32_t style, size_t capacity, QXColor* colors, double* locations,
                         QXColor color) {
    // The room is checked here because color_gradient is not told the capacity.
    if (!colors || !locations || capacity < 2) return false;
    return QX::color_gradient(space, style, color, colors, locations);
}
