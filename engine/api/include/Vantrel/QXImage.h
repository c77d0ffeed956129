#pragma once

// Images as the engine's interface names them: a small value of a kind and an object, for
// image fills and archive delegates, and the transforms that map an image's unit square
// onto a destination.

#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <cstdint>
#include <optional>

extern "C" {

// A platform image shared by count; the object of images of kind 0.
typedef const struct QXGXImageObject* QXGXImageRef;

typedef struct QXImage {
    uint64_t kind; // bits 0-7 kind (0 platform image, 1 shared surface, 2 engine surface, 4 client
                   // texture), 8-15 a texture's colour space, 16 flag
    const void* object;
} QXImage;

typedef int32_t QXInterpolationMode;

VANTREL_EXPORT QXImage QXImageMakeGXImage(QXGXImageRef image);
VANTREL_EXPORT QXImage QXImageMakeXsurface(const void* surface);
VANTREL_EXPORT QXImage QXImageMakeXsurface2(const void* surface, bool flag);
VANTREL_EXPORT QXImage QXImageMakeQXSurface(const void* surface);
VANTREL_EXPORT QXImage QXImageMakeFRNTexture(const void* texture);
VANTREL_EXPORT QXImage QXImageMakeFRNTexture2(const void* texture, int32_t colorSpace);
// The platform image of a kind-0 value with one more reference, or null.
VANTREL_EXPORT QXGXImageRef QXImageCopyGXImage(QXImage image);
VANTREL_EXPORT GXAffineTransform QXImageSimpleTransform(GXRect rect);
VANTREL_EXPORT GXAffineTransform QXImageTransform(GXSize imageSize, GXRect destination, GXRect source);
VANTREL_EXPORT GXAffineTransform QXTiledImageTransform(GXSize imageSize, double scale, GXPoint origin, GXRect source);

VANTREL_EXPORT QXGXImageRef QXGXImageRetain(QXGXImageRef image);
VANTREL_EXPORT void QXGXImageRelease(QXGXImageRef image);
}

// A counted platform image holding the image (one reference for the caller).
VANTREL_EXPORT QXGXImageRef QXGXImageCreate(const GXImage& image);
VANTREL_EXPORT const GXImage& QXGXImageGetImage(QXGXImageRef image);
