#pragma once

// The image fill: which image (ImageTexture) and how it is laid out, sampled and tinted
// (ImageData). Image textures are kept alive by the arena of the display list that holds
// them; RetainedImageTexture holds its own reference.

#include "archive/ImageTexture.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/Refcount.h"
#include "base/Sampling.h"
#include "color/ColorMode.h"
#include "color/FillColor.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <optional>

namespace QX {

class ColorMatrixFn;
class Decoder;
class Encoder;
class GXContext;
class Heap;
class SexpString;
namespace XML {
class Element;
}
namespace DisplayList {
class Predicate;
class Transform;
namespace Interpolator {
struct Op;
}
} // namespace DisplayList

namespace Fill {

struct ImageData {
    enum Kind : uint8_t { plain = 0, clamped = 1, tiled = 2, projected = 4, nine_part = 5, nine_part_repeated = 6 };
    static constexpr uint16_t splat_alpha = 0x1000, dither = 0x2000, linear_color = 0x4000, uncached = 0x8000;
    // The word holds the kind in bits 0-7, the interpolation mode in bits 8-11 and the flags
    // above; callers give the flags as bits 0-3, shifted into place.
    static constexpr uint16_t kind_mask = 0x00FF, mode_mask = 0x0F00, caller_flag_mask = 0x000F;
    static constexpr unsigned mode_shift = 8, flag_shift = 12;

    Rect rect{0, 0, 1, 1};
    float insets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    ProjectionMatrix matrix;
    Color tint{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
    uint16_t word = Interpolation::linear << mode_shift; // kind, interpolation mode, flags

    uint8_t kind() const { return uint8_t(word & kind_mask); }
    InterpolationMode mode() const { return InterpolationMode((word & mode_mask) >> mode_shift); }
    void set_mode(InterpolationMode mode) { word = uint16_t((word & ~mode_mask) | ((mode << mode_shift) & mode_mask)); }
    bool has(uint16_t flag) const { return word & flag; }
    bool plain_tint() const;

    void concat(const AffineTransform& m);
    bool can_append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) const;
    float append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags);
    Mixable can_mix(const ImageData& other) const;
    void mix(const DisplayList::Interpolator::Op& op, const ImageData& other, float t);
    void mix(const ImageData& other, float t);
    float min_scale() const;
    // The sampling filter image_filter chooses.
    enum Filter : uint8_t {
        nearest_filter = 0,
        linear_filter = 1,
        mipmap_filter = 2, // between mipmap levels
        cubic_filter = 3,
        quadratic_filter = 4,
    };
    int image_filter(int width, int height, const AffineTransform* m) const;
    bool image_filter_uses_mipmaps(int width, int height, const AffineTransform* m) const;
    bool matches(const DisplayList::Predicate& predicate) const;
    void apply_transform(const DisplayList::Transform& transform);
    bool can_get_image(int width, int height, const AffineTransform& m, ColorSpace space) const;
    // Draws the image through the context's current transform.
    void fill(GXContext& context, const GXImage& image) const;

    void encode(Encoder& encoder) const;
    // Gives the image field (field 1), saved for ImageTexture::decode.
    ProtobufDecoder::SavedField decode(Decoder& decoder);
    void attributes(XML::Element& element) const;
};

struct Image {
    ImageTexture texture;
    ImageData data;

    Image() = default;
    Image(const ImageTexture& texture, const ImageData& data) : texture(texture), data(data) {}
    Image(const Image& source, Heap& heap) : texture(source.texture, heap), data(source.data) {}
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;

    ColorInfo color_info() const;
    Mixable can_mix(const Image& other) const { return min(texture.can_mix(other.texture), data.can_mix(other.data)); }
    void encode(Encoder& encoder) const;
    void decode(Decoder& decoder);
    void attributes(XML::Element& element) const;
    void print(SexpString& sexp) const;
    void fill(GXContext& context) const;
};

} // namespace Fill
} // namespace QX
