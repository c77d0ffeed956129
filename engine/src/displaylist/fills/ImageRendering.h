#pragma once

// What an image fill hands the GPU: the texture of its image, asked of the frame's caches,
// the sampler its filter needs, and the image globals (the map from clip space to the
// image's unit square, clamp bounds, tiles or nine-part terms, the prepared tint, the
// variant flags and the colour conversion of the texels).

#include "displaylist/fills/Image.h"
#include "gpu/DrawFormats.h"
#include "gpu/Frame.h"
#include "gpu/TextureCache.h"
#include "gpu/vulkan/Programs.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace QX {

namespace Shader {

// The image part of a fill's globals: 84 bytes always, then with any conversion flag the
// record of the texels' conversion into the pass's space, 232 bytes in all.
struct ImageGlobals {
    uint32_t flags = 0; // ImageFlag of gpu/DrawFormats.h
    half tint[4] = {};
    // Clip space to unit image coordinates, then the kind's terms. Affine kinds: rows (a, b),
    // (c, d), (tx, ty) of the map in [0, 6), then from [6] clamp bounds (x0, y0, x1, y1), a
    // tile's origin and size, or the nine-part terms: origin, near insets, far margins, far
    // edges, and the middle's scale and offset (or, repeated, the negated source spans and
    // their reciprocals). Projected: the nine entries of the map, then the clamp bounds.
    float geometry[18] = {};
    static constexpr int affine_terms = 6, projected_terms = 9;
    // From byte 84: the conversion the flags' conversion bits announce, as the converting
    // programs read it (flags 0 when the texels are drawn as they are).
    Vulkan::ColorConversionRecord conversion = {};
};
static_assert(offsetof(ImageGlobals, conversion) == ImageFlag::conversion_record_offset);
static_assert(sizeof(ImageGlobals) == 232);

} // namespace Shader

namespace Fill {

// The texture an image fill draws with, asked of the frame's caches under flags (for a
// shared surface, 2 more when the image carries the extra surface flag); mipmapped when
// the data's filter at m needs it. prepare_texture makes it, texture finds the one made;
// none for images of other kinds or without an object.
std::optional<TextureRequest> texture_request(const ImageTexture& image, const ImageData& data,
                                              const AffineTransform& m, uint32_t flags);
void prepare_texture(const ImageTexture& image, RenderFrame& frame, const ImageData& data, const AffineTransform& m,
                     uint32_t flags);
const Texture* texture(const ImageTexture& image, RenderFrame& frame, const ImageData& data, const AffineTransform& m,
                       uint32_t flags);

// What a texture cache is asked for a source of the base size drawn with the data under m
// (no data: the base texture; no m: the image's own transform alone), in the working space.
TextureCache::Params texture_cache_params(ColorSpace working_space, const ImageData* data, const AffineTransform* m,
                                          uint32_t caller_flags, uint32_t width, uint32_t height);

// The image fill's globals with its prepared texture; opaque when drawn at full alpha
// from an image without alpha.
void set_image(Shader::ImageGlobals& globals, float alpha, RenderPass& pass, const AffineTransform& m,
               const Image& image);

// Fills the globals and binds the texture (the device's invalid texture when there is none)
// to slot 0 with the filter's sampler. m maps the fill's space to the pass's pixels.
void set_image(Shader::ImageGlobals& globals, RenderPass& pass, const Texture* texture, const AffineTransform& m,
               const ImageData& data, float alpha);

// Copies a fill's globals, whose last 160 bytes are the image part, into a frame region as
// long as the render state's conversion bits need, and binds it; false when the frame has
// no room.
bool set_image_globals(RenderPass& pass, const void* globals, size_t size, size_t alignment, RenderState state);

// The image part's length for the render state's fill bits.
size_t image_globals_length(RenderState state);

} // namespace Fill

} // namespace QX
