#include "modes/RenderingModes.h"

#include <algorithm>
#include <vector>

#include <DKFoundation/ParallelBands.h>

#include "draw/Fills.h"
#include "raster/ChannelLanes.h"
#include "raster/PixelMemory.h"
#include "support/UnitInterval.h"
#include <GXGraphicsInternal/EightLanes.h>

#define GX_LANE_STEPS "modes/ModeSteps.h"
#include <GXGraphicsInternal/EachLaneWidth.h>

namespace lmf {

namespace {

#if defined(__x86_64__)
[[gnu::target("avx2")]] std::size_t convertEight(const ModeConversion& convert, std::uint32_t* row, std::size_t end) {
    return convertRowLanes<lanes::Lanes8>(convert, row, 0, end);
}
#endif

// The darkest share of the tint that a tinted pixel keeps, so dark artwork
// still reads as the tint's colour rather than black.
constexpr float tintFloor = 0.3f;
// The tinted plate: the tint darkened to this share, a little darker in the dark style.
constexpr double tintedPlateLight = 0.28;
constexpr double tintedPlateDark = 0.18;

} // namespace

ModeConversion::ModeConversion(const IconStyle::RenderingMode& mode)
    : active_(mode.kind() != IconStyle::RenderingMode::Kind::color) {
    if (mode.kind() == IconStyle::RenderingMode::Kind::clear) {
        perLuminance_ = Components{1, 1, 1, 1};
        perAlpha_ = Components{0, 0, 0, 0};
        return;
    }
    if (!active_) return;
    const auto tint = mode.tintColor() ? displayP3Components(mode.tintColor()->color())
                                       : std::array<double, 4>{1, 1, 1, 1};
    const float strength = float(unitInterval(tint[3]));
    // A tinted component mixes the luminance l with the tint t shaded by
    // f + (1 - f) l, by the tint's strength s, all times the alpha a:
    //   a (l + (t (f + (1 - f) l) - l) s),
    // which with L = a l is linear in L and a: L (1 - s + s t (1 - f)) + a s t f.
    for (int c = 0; c < 3; ++c) {
        // Red, green and blue of the tint to lanes 2, 1 and 0.
        const float t = float(tint[std::size_t(2 - c)]);
        perLuminance_[c] = 1 - strength + strength * t * (1 - tintFloor);
        perAlpha_[c] = strength * t * tintFloor;
    }
}

void convertForMode(const PixelView& pixels, const IconStyle::RenderingMode& mode, const WrittenColumns& written) {
    const ModeConversion convert(mode);
    if (!convert.changesPixels()) return;
#if defined(__x86_64__)
    const bool eight = gxpixel::eightLanesInUse();
#endif
    // Pixels on pages nothing was drawn on are not read: a later pass may write there.
    dk::parallelBands(pixels.height, pixels.width, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            written.eachRun(y, [&](std::size_t from, std::size_t to) {
                auto* row = reinterpret_cast<std::uint32_t*>(pixels.pixel(from, y));
                const std::size_t count = to - from;
                std::size_t x = 0;
#if defined(__x86_64__)
                if (eight) x = convertEight(convert, row, count);
#endif
#if defined(__SSE2__)
                x = convertRowLanes<lanes::Lanes4>(convert, row, x, count);
#endif
                for (; x < count; ++x) {
                    if (row[x] != 0) row[x] = convert(row[x]);
                }
            });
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
