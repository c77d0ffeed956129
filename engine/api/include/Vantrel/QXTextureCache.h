#pragma once

// The textures image fills draw with, kept per device and per source. A frame being
// prepared makes sure the texture of an image exists (the make calls); the frame drawing it
// later only looks it up (the get calls). Textures no frame used for a while are dropped
// by the device's pruning.
//
// The parameter types are the engine's own, passed through: QXRenderParams the frame's
// render parameters (QXTextureRenderParams), QXImageData the image data of the fill, and
// QXTexture a texture the frame's draws bind. Caller flag 1 asks for the exact colour
// space, caller flag 2 keeps the source surface in use while frames use the texture.

#include <Vantrel/QXDevice.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

extern "C" {

typedef struct QXRenderParams QXRenderParams;
typedef struct QXImageData QXImageData;
typedef struct QXTexture QXTexture;

// The render parameters a texture is prepared with: the frame (a Vulkan frame of the
// engine) and its working colour space (the engine's colour-space byte).
typedef struct QXTextureRenderParams {
    void* frame;
    uint8_t colorSpace;
} QXTextureRenderParams;

VANTREL_EXPORT const QXTexture* QXGetCachedImageTexture(const QXTextureRenderParams* params, QXGXImageRef image,
                                                        const QXImageData* data, const GXAffineTransform* transform,
                                                        uint32_t flags);
VANTREL_EXPORT const QXTexture* QXMakeCachedImageTexture(const QXTextureRenderParams* params, QXGXImageRef image,
                                                         const QXImageData* data, const GXAffineTransform* transform,
                                                         uint32_t flags);
// surface: the engine's shared surface (an XSurface).
VANTREL_EXPORT const QXTexture* QXGetCachedXsurfaceTexture(const QXTextureRenderParams* params, const void* surface,
                                                           const QXImageData* data, const GXAffineTransform* transform,
                                                           uint32_t flags);
VANTREL_EXPORT const QXTexture* QXMakeCachedXsurfaceTexture(const QXTextureRenderParams* params, const void* surface,
                                                            const QXImageData* data, const GXAffineTransform* transform,
                                                            uint32_t flags);
VANTREL_EXPORT void QXInvalidateCachedXsurface(QXDevice* device, const void* surface);
// texture: a client's Vulkan image of the frame's device, as the engine's counted texture
// reference to it (QX::Vulkan::TextureRef); the cache keeps only a weak reference. colorSpace:
// the engine's colour-space byte, or negative for none.
VANTREL_EXPORT const QXTexture* QXGetCachedFRNTexture(const QXTextureRenderParams* params, const void* texture,
                                                      int32_t colorSpace, const QXImageData* data,
                                                      const GXAffineTransform* transform, uint32_t flags);
VANTREL_EXPORT const QXTexture* QXMakeCachedFRNTexture(const QXTextureRenderParams* params, const void* texture,
                                                       int32_t colorSpace, const QXImageData* data,
                                                       const GXAffineTransform* transform, uint32_t flags);
VANTREL_EXPORT void QXInvalidateCachedFRNTexture(QXDevice* device, const void* texture);
}
