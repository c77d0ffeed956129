/*
 * Turns an image and its draw transform into what a shader needs: a texture bound to slot 0 with a
 * sampler, and a filled ImageGlobals. The texture is asked of the frame with prepare_texture and
 * looked up later with texture; both derive their request in the same way from the image, its
 * data, the transform and the flags. set_image writes the geometry terms, the tint and the flags,
 * and set_conversion adds the colour conversion on top. set_image_globals then copies the block
 * into frame memory, leaving off the conversion record when the render state's bits ask for none.
 */
#include "displaylist/fills/ImageRendering.h"

#include "color/EnumConverters.h"
#include "color/PixelFormat.h"

#include <cmath>
#include <cstring>

namespace QX {

namespace {

using Fill::ImageData;
using Shader::ImageGlobals;

// Rows (x, y, w) as a projection matrix of row vectors: the map from the pass's clip space
// (-1..1, y up) to its pixels (y down).
ProjectionMatrix clip_to_pixels(const RenderPass& pass) {
    // device_scale is read as 2 over the size in pixels, so a scale of 0.01 means 200 pixels. Clip
    // x -1 then lands on -100 + 100 = 0 and 1 on 200, while the negative y term sends clip y 1 to
    // row 0 and -1 to the full height.
    const float width = 2 / pass.device_scale[0], height = 2 / pass.device_scale[1];
    return ProjectionMatrix{{width / 2, 0, 0, 0, -height / 2, 0, width / 2, height / 2, 1}};
}

ProjectionMatrix as_projection(const AffineTransform& m) {
    return ProjectionMatrix{{float(m.a), float(m.b), 0, float(m.c), float(m.d), 0, float(m.tx), float(m.ty), 1}};
}

// Reciprocal of a span, kept finite when the span vanishes.
float reciprocal(float span) { return std::fabs(span) < 1e-5f ? 100000.0f : 1 / span; }

// The nine-part terms from [6]; gives the kind the shader draws (5 stretches the middle).
uint8_t set_nine_part(float* terms, const ImageData& data) {
    const float x = data.rect.origin.x, y = data.rect.origin.y, w = data.rect.size.x, h = data.rect.size.y;
    const float left = data.insets[0], right = data.insets[1], top = data.insets[2], bottom = data.insets[3];
    const float values[8] = {x, y, left, top, 1 - (x + w), 1 - (y + h), w - right, h - bottom};
    std::memcpy(terms, values, sizeof values);
    // sx and sy are what the insets leave of the source's unit span, dx and dy what they leave of
    // the drawn rectangle. Stretching maps the one onto the other.
    float sx = 1 - (left + right), sy = 1 - (top + bottom);
    const float dx = w - (left + right), dy = h - (top + bottom);
    // A repeated kind whose source middle is empty on both axes has nothing to repeat, so it is
    // drawn as the stretched kind. The caller must therefore use the returned kind, not the one in
    // data.
    if (data.kind() == ImageData::nine_part || (sx == 0 && sy == 0)) {
        // Scale and offset are solved so that the middle's near edge samples left and its far edge
        // 1 - right. With x 0, w 2 and both insets 0.25, sx is 0.5 and dx 1.5: the scale is 1/3
        // and the offset 0.25 / 1.5 = 1/6, so 0.25 maps to 0.25 and 1.75 to 0.75.
        const float ix = reciprocal(dx), iy = reciprocal(dy);
        terms[8] = sx * ix;
        terms[9] = sy * iy;
        terms[10] = (w * left - left - x * sx) * ix;
        terms[11] = (h * top - top - y * sy) * iy;
        return ImageData::nine_part;
    }
    // One axis can still have an empty middle here; widening it to 1e-5 caps its reciprocal at
    // about 100000 instead of dividing by zero.
    if (std::fabs(sx) < 1e-5f) sx = 1e-5f;
    if (std::fabs(sy) < 1e-5f) sy = 1e-5f;
    terms[8] = -sx;
    terms[9] = -sy;
    terms[10] = 1 / sx;
    terms[11] = 1 / sy;
    return ImageData::nine_part_repeated;
}

// The conversion of the texels into the pass's space: its kind (a Conversion) and the
// parameter groups it needs.
void set_conversion(ImageGlobals& globals, const RenderPass& pass, const Texture& texture, const ImageData& data) {
    if (!texture.color_space) {
        // Texels read as they are, onto a pass that stores encoded values.
        if (!pass.color_space.is_linear()) globals.flags |= ImageFlag::conversion_flags(ImageFlag::curve_conversion);
        return;
    }
    const float source_headroom = data.tint.headroom;
    const float limit_headroom = data.tint.headroom_limit;
    // A limit of 0 means no limit, and a limit can lower the pass's headroom but not raise it:
    // with a pass headroom of 4, limits of 0, 2 and 8 give 4, 2 and 4.
    float destination_headroom = limit_headroom != 0 && limit_headroom < pass.headroom ? limit_headroom : pass.headroom;
    if (data.has(ImageData::splat_alpha)) destination_headroom = 0;
    const ColorSpace::Conversion conversion(*texture.color_space, source_headroom, pass.color_space,
                                            destination_headroom);
    if (conversion.is_identity()) return;
    // A power transfer on either side selects the power programs; the curve programs serve the
    // rest.
    const bool power = conversion.source_transfer() == ColorSpace::power_transfer ||
                       conversion.destination_transfer() == ColorSpace::power_transfer;
    globals.flags |= ImageFlag::conversion_flags(power ? ImageFlag::power_conversion : ImageFlag::curve_conversion);
    if (conversion.has_first_matrix()) globals.flags |= ImageFlag::first_matrix;
    if (conversion.has_second_matrix()) globals.flags |= ImageFlag::second_matrix;
    if (conversion.tone_maps()) globals.flags |= ImageFlag::tone_map;
    // The record is built from the same four values as the conversion tested above, so that the
    // flags and the record describe the same steps.
    globals.conversion =
        Vulkan::color_conversion_record(*texture.color_space, source_headroom, pass.color_space, destination_headroom);
}

} // namespace

namespace Fill {

void set_image(ImageGlobals& globals, RenderPass& pass, const Texture* texture, const AffineTransform& m,
               const ImageData& data, float alpha) {
    // The kind actually drawn is settled before any geometry is written, because it decides the
    // layout of the terms. An affine matrix needs no projective division and takes the shorter
    // clamped form; without a texture, no kind terms are written at all.
    uint8_t kind = data.kind();
    if (kind == ImageData::projected && data.matrix.is_affine()) kind = ImageData::clamped;
    if (!texture) kind = ImageData::plain;

    const float x0 = data.rect.origin.x, y0 = data.rect.origin.y;
    const float x1 = x0 + data.rect.size.x, y1 = y0 + data.rect.size.y;
    float* bounds = nullptr; // clamp bounds, when the kind has them
    if (kind == ImageData::projected) {
        // With row vectors the image's matrix applies first and m second, so the inverse leads
        // from pixels back to the unit image. Putting clip_to_pixels in front completes the path
        // from clip space through pixels to image coordinates.
        ProjectionMatrix inverse = data.matrix * m;
        inverse.invert();
        const ProjectionMatrix map = clip_to_pixels(pass) * inverse;
        std::memcpy(globals.geometry, map.m, sizeof map.m);
        bounds = globals.geometry + ImageGlobals::projected_terms;
    } else {
        AffineTransform inverse = data.matrix.affine() * m;
        inverse.invert();
        const ProjectionMatrix map = clip_to_pixels(pass) * as_projection(inverse);
        // The third column of an affine map is 0, 0, 1, so it is dropped and the kind's terms can
        // start at index 6 instead of 9.
        const float rows[6] = {map.m[0], map.m[1], map.m[3], map.m[4], map.m[6], map.m[7]};
        std::memcpy(globals.geometry, rows, sizeof rows);
        float* terms = globals.geometry + ImageGlobals::affine_terms;
        if (kind == ImageData::clamped) {
            bounds = terms;
        } else if (kind == ImageData::tiled) {
            const float tile[4] = {x0, y0, data.rect.size.x, data.rect.size.y};
            std::memcpy(terms, tile, sizeof tile);
        } else if (kind == ImageData::nine_part || kind == ImageData::nine_part_repeated) {
            // This may turn the repeated kind into the stretched one, so the flags are taken from
            // kind further down, after this call.
            kind = set_nine_part(terms, data);
        }
    }
    if (bounds) {
        const float clamp[4] = {x0, y0, x1, y1};
        std::memcpy(bounds, clamp, sizeof clamp);
    }

    Color tint = data.tint;
    // The fill's alpha is folded into the tint before it is prepared, so a tint alpha of 0.5 drawn
    // at 0.5 becomes 0.25 and a single factor reaches the shader.
    tint.a = half(float(tint.a) * alpha);
    const half4 prepared = tint.prepare(pass.color_space, pass.headroom);
    globals.tint[0] = prepared.r;
    globals.tint[1] = prepared.g;
    globals.tint[2] = prepared.b;
    globals.tint[3] = prepared.a;
    // The programs read the image's own kinds from the flags.
    static_assert(ImageData::plain == ImageFlag::plain && ImageData::clamped == ImageFlag::clamped &&
                  ImageData::tiled == ImageFlag::tiled && ImageData::projected == ImageFlag::projected &&
                  ImageData::nine_part == ImageFlag::nine_part &&
                  ImageData::nine_part_repeated == ImageFlag::nine_part_repeated);
    // This assignment clears whatever flags were there before. Each other flag, including those of
    // set_conversion, has to be added after it.
    globals.flags = kind & ImageFlag::kind_mask;
    if (!(float(prepared.r) == 1 && float(prepared.g) == 1 && float(prepared.b) == 1 && float(prepared.a) == 1))
        globals.flags |= ImageFlag::tinted;
    if (data.has(ImageData::splat_alpha)) globals.flags |= ImageFlag::splat_alpha;
    if (data.has(ImageData::dither)) globals.flags |= ImageFlag::dither;

    if (!texture) {
        pass.set_texture(0, &pass.device().invalid_texture(), 1);
        return;
    }
    set_conversion(globals, pass, *texture, data);

    int filter = data.image_filter(int(texture->width), int(texture->height), &m);
    if (filter == ImageData::quadratic_filter) globals.flags |= ImageFlag::quadratic;
    // When the device's filtering family is below the least one the format asks for, cubic
    // filtering gives way to linear. The change must come before the sampler is chosen from
    // filter.
    if (filter == ImageData::cubic_filter &&
        pass.device().filtering_family < pixel_format_traits(texture->format).least_filtering_family)
        filter = ImageData::linear_filter;
    const uint8_t sampler = image_filter_sampler(filter);
    // Texels fetched by pixel coordinates clamp in pixels too.
    if (sampler == pixel_coordinate_sampler && bounds && (kind == ImageData::clamped || kind == ImageData::projected)) {
        // The bounds lie in the order x0, y0, x1, y1, hence the width on entries 0 and 2 and the
        // height on 1 and 3. On a texture 512 wide, an x0 of 0.25 becomes 128.
        bounds[0] *= float(texture->width);
        bounds[2] *= float(texture->width);
        bounds[1] *= float(texture->height);
        bounds[3] *= float(texture->height);
    }
    pass.set_texture(0, texture, sampler);
}

std::optional<TextureRequest> texture_request(const ImageTexture& image, const ImageData& data,
                                              const AffineTransform& m, uint32_t flags) {
    if (!image.object) return std::nullopt;
    TextureRequest request{image.kind(), image.object, flags, std::nullopt, false};
    switch (image.kind()) {
    case image_kind_shared_surface:
        // This is an addition, not an OR: flags of 0 become 2, but flags that already hold 2 would
        // become 4.
        if (image.kind_word & image_has_space) request.flags += 2;
        break;
    case image_kind_client_texture:
        // Without a space of its own the cache reads the space of the texture's format.
        if (image.kind_word & image_has_space) {
            // A space code that qx_color_space does not know leaves the request without a space,
            // just as if the image had named none.
            if (const auto byte = qx_color_space(int32_t((image.kind_word >> image_space_shift) & image_space_mask)))
                request.color_space = ColorSpace(*byte);
        }
        break;
    case image_kind_platform:
    case image_kind_engine_surface: break;
    default: return std::nullopt;
    }
    const ImageDescription size(image.kind_word, image.object);
    request.mipmapped = data.image_filter_uses_mipmaps(int(size.width), int(size.height), &m);
    return request;
}

TextureCache::Params texture_cache_params(ColorSpace working_space, const ImageData* data, const AffineTransform* m,
                                          uint32_t caller_flags, uint32_t width, uint32_t height) {
    TextureCache::Request request;
    request.working_space = working_space;
    request.caller_flags = caller_flags;
    // Without data, the request carries the working space and the caller's flags and leaves the
    // other fields at their defaults.
    if (data) {
        request.linear_color = data->has(ImageData::linear_color);
        request.uncached = data->has(ImageData::uncached);
        request.uses_mipmaps = data->image_filter_uses_mipmaps(int(width), int(height), m);
        const InterpolationMode mode = data->mode();
        request.level_interpolation = mode == Interpolation::linear_level || mode == Interpolation::cubic_level ||
                                      mode == Interpolation::quadratic_level;
        request.image_mode = data->kind();
        // Without a draw transform no scale is requested. A projective image matrix has no single
        // affine scale, so the draw's transform is then measured alone.
        if (m) {
            // The image's own transform, then the draw's.
            const AffineTransform combined = data->matrix.is_affine() ? data->matrix.affine() * *m : *m;
            const auto scale = combined.scale2();
            request.scale = std::make_pair(float(scale.x), float(scale.y));
        }
    }
    return TextureCache::params(request, width, height);
}

void prepare_texture(const ImageTexture& image, RenderFrame& frame, const ImageData& data, const AffineTransform& m,
                     uint32_t flags) {
    if (const std::optional<TextureRequest> request = texture_request(image, data, m, flags))
        frame.prepare_texture(*request);
}

const Texture* texture(const ImageTexture& image, RenderFrame& frame, const ImageData& data, const AffineTransform& m,
                       uint32_t flags) {
    const std::optional<TextureRequest> request = texture_request(image, data, m, flags);
    return request ? frame.texture(*request) : nullptr;
}

void set_image(ImageGlobals& globals, float alpha, RenderPass& pass, const AffineTransform& m, const Image& image) {
    set_image(globals, pass, texture(image.texture, pass.frame(), image.data, m, 0), m, image.data, alpha);
    // This follows the call above because that call assigns the flags afresh and would wipe the
    // bit.
    if (alpha == 1 && image.texture.opaque) globals.flags |= ImageFlag::opaque;
}

size_t image_globals_length(RenderState state) {
    // The fill's own bits of the render state are its flags word; the globals are
    // copied with the conversion record only when those flags convert.
    const uint32_t flags = uint32_t(state >> fill_state_shift);
    constexpr uint32_t conversion_bits = ImageFlag::conversion_mask | ImageFlag::first_matrix |
                                         ImageFlag::second_matrix | ImageFlag::tone_map;
    return flags & conversion_bits ? sizeof(ImageGlobals) : offsetof(ImageGlobals, conversion);
}

bool set_image_globals(RenderPass& pass, const void* globals, size_t size, size_t alignment, RenderState state) {
    // The conversion record is the last member of the image part, which in turn ends the fill's
    // globals, so leaving it out just shortens the copy. A fill with 16 bytes of its own passes
    // 248 and, with no conversion, copies 248 + 84 - 232 = 100. size must be at least that of
    // ImageGlobals.
    const size_t used = size + image_globals_length(state) - sizeof(ImageGlobals);
    BufferRegion region = pass.frame().alloc_buffer_region(used, uint32_t(alignment), 0);
    // On failure the pass keeps the globals binding it had before.
    if (!region.buffer) return false;
    std::memcpy(region.data(), globals, used);
    pass.fill_globals = pass.binding(region);
    return true;
}

} // namespace Fill

} // namespace QX
