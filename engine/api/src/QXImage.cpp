// The image values of the interface and the transforms onto an image's unit square.

#include <Vantrel/QXImage.h>

#include "color/PixelFormat.h"
#include "displaylist/fills/Image.h"

namespace {

// The public reference is the ImageObject pointer itself under another type, so converting either
// way allocates nothing and leaves the reference count alone.
const QX::ImageObject* object_of(QXGXImageRef image) { return reinterpret_cast<const QX::ImageObject*>(image); }
QXGXImageRef ref_of(const QX::ImageObject* object) { return reinterpret_cast<QXGXImageRef>(object); }

} // namespace

extern "C" {

QXImage QXImageMakeGXImage(QXGXImageRef image) { return {QX::image_kind_platform, image}; }
QXImage QXImageMakeXsurface(const void* surface) { return {QX::image_kind_shared_surface, surface}; }
// The flag sits in bit 16, clear of the low byte that QXImageCopyGXImage compares as the kind.
QXImage QXImageMakeXsurface2(const void* surface, bool flag) {
    return {QX::image_kind_shared_surface | (flag ? 0x10000u : 0u), surface};
}
QXImage QXImageMakeQXSurface(const void* surface) { return {QX::image_kind_engine_surface, surface}; }
QXImage QXImageMakeFRNTexture(const void* texture) { return {QX::image_kind_client_texture, texture}; }
QXImage QXImageMakeFRNTexture2(const void* texture, int32_t colorSpace) {
    // The low byte of the color space goes into bits 8 to 15. A colorSpace of 3 gives 0x10304, and
    // -1 gives 0x1FF04, as the uint8_t cast stops the sign from spreading into higher bits.
    return {0x10004u | (uint64_t(uint8_t(colorSpace)) << 8), texture};
}

QXGXImageRef QXImageCopyGXImage(QXImage image) {
    // Masking drops the flag bits before the comparison. The reference returned is retained, so
    // the caller must balance it with QXGXImageRelease.
    if ((image.kind & 0xFF) != QX::image_kind_platform || !image.object) return nullptr;
    return QXGXImageRetain(static_cast<QXGXImageRef>(image.object));
}

const uint32_t* QXImageGetSupportedXsurfacePixelFormats(size_t* count) {
    const std::span<const uint32_t> formats = QX::xsurface_pixel_formats();
    if (count) *count = formats.size();
    return formats.data();
}

GXAffineTransform QXImageSimpleTransform(GXRect rect) {
    return {float(rect.size.width), 0, 0, float(rect.size.height), float(rect.origin.x), float(rect.origin.y)};
}

// Maps the unit square so that the source part lands on the destination. For width 100, source x
// 50 and width 50, destination x 0 and width 200, the scale is 400 and the offset -200: 0.5 goes
// to 0 and 1 goes to 200. The source sides are divisors and must not be zero.
GXAffineTransform QXImageTransform(GXSize size, GXRect destination, GXRect source) {
    const float W = float(size.width), H = float(size.height);
    const float dx = float(destination.origin.x), dy = float(destination.origin.y);
    const float dw = float(destination.size.width), dh = float(destination.size.height);
    const float sx = float(source.origin.x), sy = float(source.origin.y);
    const float sw = float(source.size.width), sh = float(source.size.height);
    return {(W * dw) / sw, 0, 0, (H * dh) / sh, dx - (sx * dw) / sw, dy - (sy * dh) / sh};
}

GXAffineTransform QXTiledImageTransform(GXSize size, double scale, GXPoint origin, GXRect source) {
    const float W = float(size.width), H = float(size.height), s = float(scale);
    const float sx = float(source.origin.x), sy = float(source.origin.y);
    const float sw = float(source.size.width), sh = float(source.size.height);
    // The tile is the source size divided by the scale. With image width 100, source x 10, source
    // width 50 and scale 2, the tile is 25 wide, the whole image spans 50, and the offset is
    // origin.x - 5.
    const float tile_w = sw / s, tile_h = sh / s;
    return {(tile_w * W) / sw,
            0,
            0,
            (tile_h * H) / sh,
            float(origin.x) - (tile_w * sx) / sw,
            float(origin.y) - (tile_h * sy) / sh};
}

QXGXImageRef QXGXImageRetain(QXGXImageRef image) {
    if (image) object_of(image)->retain();
    return image;
}

void QXGXImageRelease(QXGXImageRef image) {
    if (image) object_of(image)->release();
}

} // extern "C"

QXGXImageRef QXGXImageCreate(const GXImage& image) { return ref_of(new QX::ImageObject(image)); }

// The reference points into the image object, so it is valid just as long as someone holds a
// reference to that object.
const GXImage& QXGXImageGetImage(QXGXImageRef image) { return object_of(image)->image; }
