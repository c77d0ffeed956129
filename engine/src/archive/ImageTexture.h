#pragma once

// Images as display-list values name them: a kind word and an object. Kind 0 is a platform
// image shared through an ImageObject; the others are clients' objects this engine only
// carries. An ImageTexture does not own its object (the arena of the list that holds it
// does); a RetainedImageTexture holds a reference of its own.

#include "base/ProtobufDecoder.h"
#include "base/Refcount.h"
#include "geometry/Geometry.h"

#include <GXGraphics/GXImage.h>

#include <cstdint>

namespace QX {

class Decoder;
class Encoder;
class Heap;
namespace XML {
class Element;
}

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

// A kind word: the ImageKind in its low byte, and for a client texture the public colour
// space in bits 8-15, read only when image_has_space is set.
inline constexpr uint32_t image_kind_mask = 0xFF, image_space_shift = 8, image_space_mask = 0xFF;
inline constexpr uint32_t image_has_space = 1u << 16;
inline uint8_t image_kind_of(uint32_t kind_word) { return uint8_t(kind_word & image_kind_mask); }

// The shared platform image of a kind word and object; null for the other kinds.
inline const ImageObject* platform_object(uint32_t kind_word, const void* object) {
    return image_kind_of(kind_word) == image_kind_platform ? static_cast<const ImageObject*>(object) : nullptr;
}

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

} // namespace QX
