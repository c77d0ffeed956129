/*
 * Translates a RenderingConfiguration into the style and global settings the renderer takes. The
 * rendition goes through rendererCodes, whose mode tells iconStyle which style to build; only the
 * tinted mode also needs tintColor, which reads a position on the tint spectrum. Light angles are
 * in degrees in the configuration and in radians in the renderer, so they are converted in both
 * directions here. The initial viewer state and the default light angle are computed once and then
 * shared.
 */
#include <FacetryKit/LumaformConfiguration.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <DKFoundation/DKError.h>
#include <FacetryModel/SupportedPlatforms.h>
#include <GXGraphics/GXColorSpace.h>

namespace facetry {

// The code and the style are chosen separately: lightTint and darkTint both get code 2, while the
// style follows isLight. For example, lightClear gives code 2 with clear mode.
RenditionRendererCodes rendererCodes(Rendition rendition) {
    using Mode = lmf::IconStyle::RenderingMode::Kind;
    // Colour renditions keep their own appearance code; the four tint and clear
    // renditions all draw the tinted appearance's values.
    const lmf::Appearance code(rendition == Rendition::lightColor ? 0 : rendition == Rendition::darkColor ? 1 : 2);
    const auto style = rendition.isLight() ? lmf::IconStyle::SystemAppearance::light
                                           : lmf::IconStyle::SystemAppearance::dark;
    Mode mode = Mode::color;
    if (rendition == Rendition::lightTint || rendition == Rendition::darkTint) mode = Mode::tinted;
    if (rendition == Rendition::lightClear || rendition == Rendition::darkClear) mode = Mode::clear;
    return {code, rendition.sourceAppearance(), style, mode};
}

// Takes the second of the renderer's own default light angles and converts it to degrees, the unit
// globalConfiguration expects back.
double defaultLightAngle() {
    static const double angle = lmf::GlobalConfiguration().lightAngles()[1] * 180 / std::numbers::pi;
    return angle;
}

const RenderingConfiguration& initialViewerState() {
    static const RenderingConfiguration state = [] {
        const SupportedPlatforms supported = SupportedPlatforms::defaultValue();
        // Starts from the supported platform nearest to Pocketa; the preview size below depends on
        // which one that is.
        const auto platform = supported.nearestValidPlatform(Platform::Pocketa);
        if (!platform) DK_UNREACHABLE();
        return RenderingConfiguration(*platform, supported, Rendition::lightColor, Localization::base(),
                                      ConstrainedPlatform(*platform, supported).heroPreviewSize(),
                                      RenderingConfiguration::Background::initial(), false, defaultLightAngle(), true,
                                      false);
    }();
    return state;
}

namespace {

Platform nearestPlatform(const RenderingConfiguration& configuration) {
    return configuration.supportedPlatforms.nearestValidPlatform(configuration.unvalidatedPlatform)
        .value_or(Platform::Pocketa);
}

// The colour of an evenly spread gradient at a position, mixed between its two
// neighbouring stops in the stops' own space.
GXColor gradientColor(const GXGradient& gradient, double position) {
    const auto& colors = gradient.colors();
    // A single colour has no neighbour to mix with, and `size() - 2` below would wrap around. A
    // position that is not finite cannot be cast to an index. The gradient must hold at least one
    // colour.
    if (colors.size() == 1 || !std::isfinite(position)) return colors.front();
    const double t = std::clamp(position, 0.0, 1.0) * double(colors.size() - 1);
    // With five colours, position 0.3 gives t = 1.2, so index 1 and f = 0.2: four fifths of the
    // second colour and one fifth of the third. At position 1, t is 4 but the index is held at 3
    // with f = 1, which yields the last colour without reading past the end.
    const std::size_t index = std::min(colors.size() - 2, std::size_t(t));
    const double f = t - double(index);
    const GXColor& a = colors[index];
    const auto b = colors[index + 1].convertedTo(a.colorSpace());
    // When the next stop cannot be converted, the earlier stop is used unmixed.
    if (!b) return a;
    std::vector<double> mixed(a.components().size());
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = a.components()[i] * (1 - f) + b->components()[i] * f;
    return GXColor(a.colorSpace(), mixed);
}

} // namespace

lmf::IconStyle iconStyle(const RenderingConfiguration& configuration) {
    const auto codes = rendererCodes(configuration.validatedRendition());
    // Wristal is the only platform with a renderer platform of its own; the others share main.
    const auto platform = nearestPlatform(configuration) == Platform::Wristal ? lmf::IconPlatform::Wristal
                                                                              : lmf::IconPlatform::main;
    switch (codes.renderingMode) {
    case lmf::IconStyle::RenderingMode::Kind::color:
        return {platform, codes.styleAppearance, lmf::IconStyle::RenderingMode::color()};
    case lmf::IconStyle::RenderingMode::Kind::clear:
        return {platform, codes.styleAppearance, lmf::IconStyle::RenderingMode::clear()};
    case lmf::IconStyle::RenderingMode::Kind::tinted:
        return {platform, codes.styleAppearance,
                lmf::IconStyle::RenderingMode::tinted(lmf::IconColor(tintColor(configuration).gxColor()))};
    }
    DK_UNREACHABLE();
}

lmf::GlobalConfiguration globalConfiguration(const RenderingConfiguration& configuration) {
    const lmf::UnitSphericalCoordinates direction{0, configuration.lightAngle * std::numbers::pi / 180};
    lmf::GlobalConfiguration global(1.0, lmf::UnitCartesianCoordinates(direction));
    // Without these effects the inset is set to exactly 0; with them it is left unset, and the
    // drop shadow follows the same switch.
    global.relativeIconInset = configuration.shouldApplyPreRidgemoorEffects ? std::nullopt : std::optional<double>(0);
    global.chicletDropShadow = configuration.shouldApplyPreRidgemoorEffects;
    global.effectsAreEnabled = configuration.globalEffectsEnabled;
    global.drawMitigatedVersion = configuration.drawMitigatedVersion;
    return global;
}

// The configured alpha replaces that of the spectrum colour. If the result cannot become an
// IconColor, system red is returned as it is, without the configured alpha.
IconColor tintColor(const RenderingConfiguration& configuration) {
    const GXColor color =
        gradientColor(RenderingConfiguration::tintLogicalSpectrum(), configuration.tintSpectrumPosition)
            .withAlpha(configuration.tintAlpha);
    return IconColor::fromGXColor(color).value_or(IconColor::systemRed());
}

} // namespace facetry
