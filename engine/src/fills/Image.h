#pragma once

// The image fill: which image (ImageTexture) and how it is laid out, sampled and tinted
// (ImageData). Image textures are kept alive by the arena of the display list that holds
// them; RetainedImageTexture holds its own reference.

#include "archive/ProtobufDecoder.h"
#include "archive/ProtobufEncoder.h"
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

// A platform image shared by the values that name it; its address is its identity.
class ImageObject final : public Refcount<ImageObject> {
public:
    explicit ImageObject(GXImage image) : image(std::move(image)) {}
    const GXImage image;
};

enum ImageKind : uint8_t {
    image_kind_platform = 0,
    image_kind_shared_surface = 1,
    image_kind_engine_surface = 2,
    image_kind_client_texture = 4,
};

struct ImageTexture {
    // Kind 0: an ImageObject. Other kinds: the client's object, which this engine cannot
    // draw yet and does not own.
    const void* object = nullptr;
    uint32_t kind_word = 0; // bits 0-7 kind, 8-15 texture colour space, 16 flag
    uint8_t opaque = 0;
    uint8_t depth = 0;

    ImageTexture() = default;
    ImageTexture(uint32_t kind_word, const void* object);
    // A copy whose object the heap's object table keeps alive.
    ImageTexture(const ImageTexture& source, Heap& heap);
    ImageTexture(const ImageTexture&) = default;
    ImageTexture& operator=(const ImageTexture&) = default;

    uint8_t kind() const { return uint8_t(kind_word); }
    // The platform image when the whole kind word is 0.
    const GXImage* gx_image() const;
    Mixable can_mix(const ImageTexture& other) const {
        return object == other.object && kind_word == other.kind_word ? Mixable::equal : Mixable::none;
    }
    void prepare_encode(Encoder& encoder) const;
    void encode(Encoder& encoder) const;
    // Reads the image reference the image data saved; no image fails the decoder.
    void decode(Decoder& decoder, const ProtobufDecoder::SavedField& saved);
    void attributes(XML::Element& element) const;

private:
    void update_image();
};

// An image texture that holds one reference of its own to a platform image.
class RetainedImageTexture : public ImageTexture {
public:
    RetainedImageTexture() = default;
    RetainedImageTexture(uint32_t kind_word, const void* object);
    RetainedImageTexture(const RetainedImageTexture& other);
    RetainedImageTexture& operator=(const RetainedImageTexture& other);
    ~RetainedImageTexture();
};

// Identity, size and alpha of an image, as archive placeholders record them.
struct ImageDescription {
    uint64_t identifier = 0;
    uint64_t width = 0, height = 0;
    uint8_t has_alpha = 0;
    ImageDescription(uint32_t kind, const void* object);
};

namespace Fill {

struct ImageData {
    enum Kind : uint8_t { plain = 0, clamped = 1, tiled = 2, projected = 4, nine_part = 5, nine_part_repeated = 6 };
    static constexpr uint16_t splat_alpha = 0x1000, dither = 0x2000, linear_color = 0x4000, uncached = 0x8000;

    Rect rect{0, 0, 1, 1};
    float insets[4] = {0, 0, 0, 0}; // left, right, top, bottom
    ProjectionMatrix matrix;
    Color tint{half(1.0f), half(1.0f), half(1.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
    uint16_t word = 0x0100; // kind, interpolation mode << 8, flags

    uint8_t kind() const { return uint8_t(word); }
    InterpolationMode mode() const { return InterpolationMode((word >> 8) & 0xF); }
    void set_mode(InterpolationMode mode) { word = uint16_t((word & ~0x0F00) | ((mode & 0xF) << 8)); }
    bool has(uint16_t flag) const { return word & flag; }
    bool plain_tint() const;

    void concat(const AffineTransform& m);
    bool can_append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags) const;
    float append_color_fn(const ColorMatrixFn& fn, uint32_t color_flags);
    Mixable can_mix(const ImageData& other) const;
    void mix(const DisplayList::Interpolator::Op& op, const ImageData& other, float t);
    void mix(const ImageData& other, float t);
    float min_scale() const;
    // Sampling filter: 0 nearest, 1 linear, 2 between mipmap levels, 3 cubic, 4 quadratic.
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
