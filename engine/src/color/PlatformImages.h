#pragma once

// Operations on the platform's images and bitmap contexts that the CPU renderer uses.

#include "color/ColorMode.h"

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace QX {

bool gx_image_has_alpha(const GXImage& image);
// What the image's content needs of a target (ColorDepth in its sense of a need).
ColorDepth gx_image_required_depth(const GXImage& image);
// An 8-bit alpha-only image of the image's alpha; a mask is its own. None when no bitmap
// can be made.
std::optional<GXImage> gx_image_alpha_mask(const GXImage& image);

// A checkerboard of two colours drawn from the seed, to stand in for an image that is not
// there. None for a zero size.
std::optional<GXImage> gx_image_create_placeholder(uint64_t seed, uint32_t width, uint32_t height, bool translucent);

struct NineSliceInsets {
    float left, right, top, bottom; // fractions of the image
};
// Draws the image into rect (in units where the image is one unit) keeping its border
// insets unscaled; with tile, edges and centre repeat at their natural size.
void gx_draw_9_slice_image(::GXContext& context, const GXImage& image, NineSliceInsets insets, const GXRect& rect,
                           bool tile, bool flip);

// Replaces every byte of an 8-bit bitmap context by the transfer function of its value
// (none: the identity, nothing to do).
void gx_mask_apply_transfer(::GXContext& context, const std::function<double(double)>* function);

} // namespace QX
