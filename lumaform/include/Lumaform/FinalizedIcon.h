#pragma once

// An icon made ready to draw at one size for one device, and the picture it gives
// for a light.

#include <Lumaform/LumaformExport.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Lumaform/GlobalConfiguration.h>
#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

class QXDevice;

namespace lmf {

// The constants of the look. Lengths are fractions of the canvas's shorter side,
// so the picture keeps its proportions at every size.
struct LUMAFORM_EXPORT RenderingParameters {
    // The square plate's corner radius.
    double cornerRadius = 0.2237;
    // The inset of the plate when the legacy inset is asked for.
    double legacyInset = 0.1;
    // Legacy drop shadow under the plate.
    double chicletShadowOffset = 0.012;
    double chicletShadowRadius = 0.02;
    double chicletShadowOpacity = 0.35;
    // Softening of the glass's coverage before its edge is measured.
    double edgeSoftening = 0.015;
    // How far the rim light reaches into the glass.
    double rimWidth = 0.012;
    // The specular's falloff exponent and the strength of the glint opposite the light.
    double specularExponent = 2;
    double specularStrength = 0.9;
    double oppositeGlint = 0.3;
    // How far a glass shadow falls away from the light, and its softness.
    double shadowOffset = 0.02;
    double shadowRadius = 0.025;
    // The backdrop blur radius at blur strength 1.
    double maximumBackdropBlur = 0.05;
    // Translucency 1 lets this much of the backdrop through (never all of it).
    double maximumTranslucency = 0.9;
    // Dark style: shadows a little stronger, the specular a little softer.
    double darkShadowBoost = 1.25;
    double darkSpecularScale = 0.75;
    // Dark style: an automatic gradient of the plate given with light values is
    // darkened by this factor.
    double darkPlateDimming = 0.7;

    // The plates of the system fills, top colour then bottom colour (grey levels).
    static constexpr double systemLightTop = 1.0;
    static constexpr double systemLightBottom = 0.925;
    static constexpr double systemDarkTop = 49.0 / 255;
    static constexpr double systemDarkBottom = 20.0 / 255;

    bool operator==(const RenderingParameters&) const = default;
};

class LUMAFORM_EXPORT FinalizedIcon {
public:
    struct Configuration {
        Icon icon;
        IconStyle style;
        // None draws with the default look.
        std::optional<RenderingParameters> parametersOverride;
    };

    // A size in points and whole pixels per point.
    struct ScaledSize {
        GXSize points;
        std::int64_t scale = 1;

        // Rounded pixel dimensions; none when they are not finite, not positive,
        // or larger than the renderer draws.
        std::optional<std::pair<std::size_t, std::size_t>> pixelDimensions() const;
    };

    // The largest picture the renderer draws: no side above this many pixels and
    // no more pixels than the square of it.
    static constexpr std::size_t maximumPixelSide = 16384;
    static constexpr std::size_t maximumPixelCount = std::size_t(12288) * 12288;

    FinalizedIcon(Configuration config, ScaledSize size, QXDevice* device);

    // The picture: premultiplied RGBA, 8 bits, tagged Display P3. None when there is
    // no device, the size cannot be drawn, or memory runs out. The same inputs
    // give the same bytes.
    std::optional<GXImage> renderedIcon(const GlobalConfiguration& with) const;

    const Configuration& configuration() const { return config_; }
    const ScaledSize& size() const { return size_; }

private:
    Configuration config_;
    ScaledSize size_;
    QXDevice* device_;
};

} // namespace lmf
