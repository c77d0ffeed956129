/*
 * Holds an image as a kind word and an untyped pointer, caches its depth and opacity, and carries
 * it through archiving and XML description. Only platform images are reference counted here, and
 * ownership differs by type. The plain texture borrows its object, a copy made for a heap hands a
 * reference to that heap's object table, and the retained variant holds a reference of its own.
 * When archiving, the prepare step must run before encoding, because the field written refers to
 * an image already registered.
 */
#include "archive/ImageTexture.h"

#include "archive/Archive.h"
#include "base/Heap.h"
#include "base/ObjectTable.h"
#include "base/Table.h"
#include "color/PlatformImages.h"
#include "xml/XMLDocument.h"
#include "xml/XMLValue.h"

namespace QX {

ImageTexture::ImageTexture(uint32_t kind_word, const void* object) : object(object), kind_word(kind_word) {
    update_image();
}

// The delegated copy constructor brings the cached depth and opacity along. The reference taken
// here is the one the object table adopts, so it must not be released here as well.
ImageTexture::ImageTexture(const ImageTexture& source, Heap& heap) : ImageTexture(source) {
    if (const ImageObject* image = platform_object(kind_word, object)) {
        image->retain();
        heap.make_object_table().adopt(image);
    }
}

void ImageTexture::update_image() {
    // Reset first, so an object that is not a platform image ends with depth 0 and not opaque.
    opaque = 0;
    depth = 0;
    if (const ImageObject* image = platform_object(kind_word, object)) {
        depth = gx_image_required_depth(image->image);
        opaque = gx_image_has_alpha(image->image) ? 0 : 1;
    }
}

// The pointer leads into the image object and is valid only while that object lives.
const GXImage* ImageTexture::gx_image() const {
    const ImageObject* image = kind_word == 0 ? static_cast<const ImageObject*>(object) : nullptr;
    return image ? &image->image : nullptr;
}

void ImageTexture::prepare_encode(Encoder& encoder) const { encoder.prepare_image(kind_word, object); }

void ImageTexture::encode(Encoder& encoder) const { encoder.image_field(1, object); }

void ImageTexture::decode(Decoder& decoder, const ProtobufDecoder::SavedField& saved) {
    // Cleared so that an earlier pointer can't pass for a decoded one in the test below.
    object = nullptr;
    if (saved) {
        decoder.reread(saved, [&](ProtobufDecoder::Field field) {
            if (const std::optional<Decoder::Image> image = decoder.image_field(field)) {
                kind_word = image->kind_word;
                object = image->object;
            }
        });
    }
    // Reached both when the field was absent and when its image could not be decoded. No reference
    // is taken on success, since the decoder takes over the one its delegate supplies.
    if (!object) {
        decoder.fail();
        return;
    }
    update_image();
}

void ImageTexture::attributes(XML::Element& element) const {
    const ImageDescription description(kind_word, object);
    const GXImage* image = platform_object(kind_word, object) ? &platform_object(kind_word, object)->image : nullptr;
    // The value gets its own GXImage for a platform image; other kinds are described by
    // identifier, size and alpha alone.
    element.set("image",
                std::make_shared<XML::Value::Image>(kind_word, image ? std::optional<GXImage>(*image) : std::nullopt,
                                                    description.identifier, description.width, description.height,
                                                    description.has_alpha));
}

// The base constructor only borrows, so the reference that the destructor releases is taken here.
RetainedImageTexture::RetainedImageTexture(uint32_t kind_word, const void* object) : ImageTexture(kind_word, object) {
    if (const ImageObject* image = platform_object(kind_word, object)) image->retain();
}

RetainedImageTexture::RetainedImageTexture(const RetainedImageTexture& other) : ImageTexture(other) {
    if (const ImageObject* image = platform_object(kind_word, object)) image->retain();
}

RetainedImageTexture& RetainedImageTexture::operator=(const RetainedImageTexture& other) {
    // Retaining the new image before releasing the old keeps self-assignment from dropping the
    // last reference. The base assignment comes last because the release still needs the old kind
    // and pointer.
    if (const ImageObject* image = platform_object(other.kind_word, other.object)) image->retain();
    if (const ImageObject* image = platform_object(kind_word, object)) image->release();
    ImageTexture::operator=(other);
    return *this;
}

RetainedImageTexture::~RetainedImageTexture() {
    if (const ImageObject* image = platform_object(kind_word, object)) image->release();
}

ImageDescription::ImageDescription(uint32_t kind, const void* object) {
    // A null object leaves the members at their initial values.
    if (!object) return;
    switch (image_kind_of(kind)) {
    case image_kind_platform: {
        const GXImage& image = static_cast<const ImageObject*>(object)->image;
        // Hashes the address of the image's data, not of the object, so two objects sharing one
        // buffer get the same identifier.
        identifier = pointer_hash(image.data().data());
        width = image.width();
        height = image.height();
        has_alpha = gx_image_has_alpha(image);
        break;
    }
    case image_kind_engine_surface:
        // The pointer is used as a number and not followed: its low 32 bits are sign-extended, so
        // 0x80001000 becomes 0xFFFFFFFF80001000.
        identifier = uint64_t(int64_t(int32_t(uint32_t(reinterpret_cast<uintptr_t>(object)))));
        break;
    case image_kind_shared_surface:
    // Only the identifier is set for these kinds; size and alpha keep their initial values.
    case image_kind_client_texture: identifier = pointer_hash(object); break;
    default: break;
    }
}

} // namespace QX
