#pragma once

// The tinted and clear renderings: how a member's pixels and the plate change.

#include <cstdint>
#include <optional>

#include <Lumaform/Icon.h>
#include <Lumaform/IconStyle.h>

#include "raster/Pixels.h"

namespace lmf {

// Tinted: each pixel becomes its luminance coloured by the tint colour (the tint's
// alpha says how much colour against grey). Clear: white with alpha from the
// luminance. The colour mode leaves the pixels as they are.
void convertForMode(const PixelView& pixels, const IconStyle::RenderingMode& mode);

// The same for one premultiplied pixel word (the layout of PixelView). Linear in
// the pixel's components, so a fill shown through an element's alpha may be
// converted once per colour instead of once per pixel.
class ModeConversion {
public:
    explicit ModeConversion(const IconStyle::RenderingMode& mode);

    // False in the colour mode, which leaves pixels as they are.
    bool changesPixels() const { return active_; }

    [[gnu::always_inline]] std::uint32_t operator()(std::uint32_t pixel) const {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha == 0 || !active_) return pixel;
        const float a = float(alpha);
        // The luminance times the alpha: the components are premultiplied already.
        const float y = 0.2126f * float((pixel >> 16) & 0xff) + 0.7152f * float((pixel >> 8) & 0xff) +
                        0.0722f * float(pixel & 0xff);
        const float lum = y > 0 ? (y < a ? y : a) : 0.f;
        auto component = [&](int c) {
            const float v = lum * perLuminance_[c] + a * perAlpha_[c];
            const std::uint32_t byte = v > 0 ? std::uint32_t((v < 255.f ? v : 255.f) + 0.5f) : 0;
            return byte < alpha ? byte : alpha;
        };
        if (clear_) {
            const std::uint32_t v = component(0);
            return v | v << 8 | v << 16 | v << 24;
        }
        return component(2) | component(1) << 8 | component(0) << 16 | alpha << 24;
    }

private:
    bool active_ = false;
    bool clear_ = false;
    // Per red, green, blue: the output component is lum x perLuminance + a x perAlpha.
    float perLuminance_[3] = {1, 1, 1};
    float perAlpha_[3] = {0, 0, 0};
};

// The plate of the tinted and clear modes: a dark version of the tint, or a frosted
// neutral grey; none in the colour mode.
std::optional<Icon::Fill> modePlate(const IconStyle& style);

} // namespace lmf
