#pragma once

// The tinted and clear renderings: how a member's pixels and the plate change.

#include <cstdint>
#include <optional>

#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

#include "raster/PixelMemory.h"
#include "raster/Pixels.h"

namespace lmf {

// Tinted: each pixel becomes its luminance coloured by the tint colour (the tint's
// alpha says how much colour against grey). Clear: white with alpha from the
// luminance. The colour mode leaves the pixels as they are. `written` tells which of
// the pixels' pages were drawn on: the rest are clear, which the conversion keeps, and
// are not read.
void convertForMode(const PixelView& pixels, const IconStyle::RenderingMode& mode, const WrittenColumns& written);

// The same for one premultiplied pixel word (the layout of PixelView). Linear in
// the pixel's components, so a fill shown through an element's alpha may be
// converted once per colour instead of once per pixel.
class ModeConversion {
public:
    explicit ModeConversion(const IconStyle::RenderingMode& mode);

    // The shares of blue, green and red (memory order) in a pixel's luminance, which
    // the lane form (modes/ModeSteps.h) takes too.
    static constexpr float luminanceWeights[3] = {0.0722f, 0.7152f, 0.2126f};

    // False in the colour mode, which leaves pixels as they are.
    bool changesPixels() const { return active_; }

    [[gnu::always_inline]] std::uint32_t operator()(std::uint32_t pixel) const {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha == 0 || !active_) return pixel;
        const Components c = components(pixel);
        // The luminance times the alpha: the components are premultiplied already.
        const float y = luminanceWeights[0] * c[0] + luminanceWeights[1] * c[1] + luminanceWeights[2] * c[2];
        const float lum = y > 0 ? (y < c[3] ? y : c[3]) : 0.f;
        return pixelWord(perLuminance_ * lum + perAlpha_ * c[3]);
    }

    // The coefficients of the lane form (modes/ModeSteps.h), which converts several
    // pixel words at once, each as the form above converts it.
    const Components& perLuminance() const { return perLuminance_; }
    const Components& perAlpha() const { return perAlpha_; }

private:
    bool active_ = false;
    // Per component in memory order (blue, green, red, alpha): the output component
    // is lum x perLuminance + a x perAlpha. The clear mode's alpha is the luminance.
    Components perLuminance_ = {1, 1, 1, 0};
    Components perAlpha_ = {0, 0, 0, 1};
};

// The plate of the tinted and clear modes: a dark version of the tint, or a frosted
// neutral grey; none in the colour mode.
std::optional<Icon::Fill> modePlate(const IconStyle& style);

} // namespace lmf
