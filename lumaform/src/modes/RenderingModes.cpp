#include "modes/RenderingModes.h"

#include <algorithm>
#include <vector>

#include "draw/Fills.h"
#include "support/Parallel.h"
#include "support/UnitInterval.h"

namespace lmf {

namespace {

// The darkest share of the tint that a tinted pixel keeps, so dark artwork
// still reads as the tint's colour rather than black.
constexpr float tintFloor = 0.3f;
// The tinted plate: the tint darkened to this share, a little darker in the dark style.
constexpr double tintedPlateLight = 0.28;
constexpr double tintedPlateDark = 0.18;

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

} // namespace

void convertForMode(const PixelView& pixels, const IconStyle::RenderingMode& mode) {
    if (mode.kind() == IconStyle::RenderingMode::Kind::color) return;
    const auto tint = mode.tintColor() ? displayP3Components(mode.tintColor()->color())
                                       : std::array<double, 4>{1, 1, 1, 1};
    const float tintR = float(tint[0]), tintG = float(tint[1]), tintB = float(tint[2]);
    const float strength = float(unitInterval(tint[3]));
    const bool clear = mode.kind() == IconStyle::RenderingMode::Kind::clear;
    parallelBands(pixels.height, pixels.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < pixels.width; ++x) {
                std::uint8_t* p = pixels.pixel(x, y);
                const Premultiplied c = readPixel(p);
                if (c.a <= 0) continue;
                const float lum = std::clamp(luminance(c.r, c.g, c.b) / c.a, 0.f, 1.f);
                if (clear) {
                    const float a = c.a * lum;
                    writePixel(p, {a, a, a, a});
                    continue;
                }
                const float shade = tintFloor + (1 - tintFloor) * lum;
                auto mix = [&](float tintComponent) { return lum + (tintComponent * shade - lum) * strength; };
                writePixel(p, {mix(tintR) * c.a, mix(tintG) * c.a, mix(tintB) * c.a, c.a});
            }
        }
    });
}

std::optional<Icon::Fill> modePlate(const IconStyle& style) {
    const bool dark = style.appearance == IconStyle::SystemAppearance::dark;
    switch (style.renderingMode.kind()) {
    case IconStyle::RenderingMode::Kind::color: return std::nullopt;
    case IconStyle::RenderingMode::Kind::tinted: {
        const auto tint = displayP3Components(style.renderingMode.tintColor()->color());
        const double share = dark ? tintedPlateDark : tintedPlateLight;
        return Icon::Fill::solid(IconColor(GXColor::displayP3(tint[0] * share, tint[1] * share, tint[2] * share, 1)));
    }
    case IconStyle::RenderingMode::Kind::clear: {
        // Frosted: a soft grey that lightens a little towards the top.
        const double top = dark ? 0.27 : 0.70, bottom = dark ? 0.17 : 0.58;
        return Icon::Fill::gradient(IconColor(GXColor::genericGray(top, 0.92)),
                                    IconColor(GXColor::genericGray(bottom, 0.92)), std::nullopt);
    }
    }
    return std::nullopt;
}

} // namespace lmf
