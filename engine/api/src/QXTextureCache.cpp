// The texture cache's calls: each finds the cache of its source on the frame's device and
// hands the request, computed from the fill's image data, to the device's caches.

#include <Vantrel/QXTextureCache.h>

#include "QXDeviceAccess.h"
#include "archive/ImageTexture.h"
#include "base/Table.h"
#include "displaylist/fills/Image.h"
#include "displaylist/fills/ImageRendering.h"
#include "geometry/PlatformGeometry.h"
#include "gpu/vulkan/VulkanTextureCache.h"
#include "surface/XSurface.h"

namespace {

using QX::TextureCache;
using QX::TextureCacheKey;
using QX::Vulkan::CacheFrame;
using QX::Vulkan::DeviceTextureCaches;
using QX::Vulkan::Frame;

// Null parameters and a null frame both come out as null, so the entry points need only one test
// before they use either.
Frame* frame_of(const QXTextureRenderParams* params) { return params ? static_cast<Frame*>(params->frame) : nullptr; }

// The request's parameters for a source of the base size.
TextureCache::Params params_of(const QXTextureRenderParams& params, const QXImageData* data,
                               const GXAffineTransform* transform, uint32_t flags, uint32_t width, uint32_t height) {
    // A missing transform is passed on as null and not as an identity. The converted copy lives in
    // this function, so the pointer to it is good only during the call below.
    std::optional<QX::AffineTransform> m;
    if (transform) m = QX::from_gx(*transform);
    return QX::Fill::texture_cache_params(QX::ColorSpace(params.colorSpace),
                                          reinterpret_cast<const QX::Fill::ImageData*>(data), m ? &*m : nullptr, flags,
                                          width, height);
}

// A lookup that found nothing passes through as null, which lets callers wrap cache->lookup
// without testing it. A hit goes through the frame's use() and comes back under the public type.
const QXTexture* drawn(Frame& frame, const QX::CachedTexture* texture) {
    if (!texture) return nullptr;
    return reinterpret_cast<const QXTexture*>(frame.use(QX::Vulkan::image_of(*texture)));
}

const QX::XSurface* surface_of(const void* surface) { return static_cast<const QX::XSurface*>(surface); }

// The argument points at a TextureRef, not at the texture, and must have been checked for null.
// The key is the texture's address plus an optional colour space: -1 gives none, while 3 gives
// ColorSpace(3), so one texture can have several caches.
TextureCacheKey client_key(const void* texture, int32_t color_space) {
    const auto* ref = static_cast<const QX::Vulkan::TextureRef*>(texture);
    return TextureCacheKey::client(ref->get(), color_space >= 0
                                                   ? std::optional<QX::ColorSpace>(QX::ColorSpace(uint8_t(color_space)))
                                                   : std::nullopt);
}

} // namespace

// Looks only at what is already there: an image without a cache gives null and nothing is created.
// QXMakeCachedImageTexture is the call that fills the cache.
const QXTexture* QXGetCachedImageTexture(const QXTextureRenderParams* params, QXGXImageRef image,
                                         const QXImageData* data, const GXAffineTransform* transform, uint32_t flags) {
    Frame* frame = frame_of(params);
    if (!frame || !image) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    // Images are told apart by address, so two image objects with the same pixels have separate
    // caches. Both image calls must build this key alike to meet in the same cache.
    const TextureCacheKey key{reinterpret_cast<uintptr_t>(image), TextureCacheKey::platform_image, std::nullopt};
    QX::TextureCache* cache = caches.caches().find(key);
    if (!cache) return nullptr;
    // The base size is taken from the cache, so that the request is computed for the size the
    // cache was made with.
    return drawn(*frame,
                 cache->lookup(params_of(*params, data, transform, flags, cache->base_width(), cache->base_height())));
}

// Finds or makes the image's cache, prepares the texture for this request, then looks it up like
// the getter.
const QXTexture* QXMakeCachedImageTexture(const QXTextureRenderParams* params, QXGXImageRef image,
                                          const QXImageData* data, const GXAffineTransform* transform, uint32_t flags) {
    Frame* frame = frame_of(params);
    if (!frame || !image) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    const GXImage& gx = QXGXImageGetImage(image);
    const TextureCacheKey key{reinterpret_cast<uintptr_t>(image), TextureCacheKey::platform_image, std::nullopt};
    // The cache keeps the image alive while it lives.
    QXGXImageRetain(image);
    // The deleter gives back the reference taken just above, once the last holder of this pointer
    // is gone. If the cache does not keep it, that happens when this call returns.
    const std::shared_ptr<const void> retained(image,
                                               [](const void* p) { QXGXImageRelease(static_cast<QXGXImageRef>(p)); });
    // The base size is derived from the image and need not equal it. The cache and the request
    // must both use this size, not the image's own.
    const auto [width, height] = TextureCache::image_base_size(uint32_t(gx.width()), uint32_t(gx.height()));
    QX::TextureCache& cache = caches.caches().make(key, caches.retain_source(key, retained), width, height);
    const TextureCache::Params p = params_of(*params, data, transform, flags, width, height);
    CacheFrame cache_frame(*frame, caches.programs());
    if (!QX::Vulkan::prepare_image(cache_frame, cache, p, gx)) return nullptr;
    // The lookup uses the very parameters that were prepared; computing them differently would ask
    // for another texture.
    return drawn(*frame, cache.lookup(p));
}

const QXTexture* QXGetCachedXsurfaceTexture(const QXTextureRenderParams* params, const void* surface,
                                            const QXImageData* data, const GXAffineTransform* transform,
                                            uint32_t flags) {
    Frame* frame = frame_of(params);
    if (!frame || !surface) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    // Surfaces are keyed by their id, not by address as images are, so another pointer to a
    // surface with the same id reaches the same cache.
    QX::TextureCache* cache = caches.caches().find(TextureCacheKey::surface(surface_of(surface)->id()));
    if (!cache) return nullptr;
    return drawn(*frame,
                 cache->lookup(params_of(*params, data, transform, flags, cache->base_width(), cache->base_height())));
}

// Reads the surface's pixels from memory into the cache, then looks the texture up.
const QXTexture* QXMakeCachedXsurfaceTexture(const QXTextureRenderParams* params, const void* surface,
                                             const QXImageData* data, const GXAffineTransform* transform,
                                             uint32_t flags) {
    Frame* frame = frame_of(params);
    if (!frame || !surface) return nullptr;
    const QX::XSurface& xsurface = *surface_of(surface);
    // Surfaces of four 8-bit channels are read; others have no texture here.
    const QX::PixelFormat format = xsurface.pixel_format();
    // Tested before the surface is retained or a cache made, so a refused surface leaves nothing
    // behind. The two formats accepted are told apart later by the format == 80 argument.
    if ((format != 80 && format != 70) || !xsurface.base_address()) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    const TextureCacheKey key = TextureCacheKey::surface(xsurface.id());
    xsurface.retain();
    // Pairs with the retain above: the surface is released when the last copy of this pointer
    // goes.
    const std::shared_ptr<const void> retained(&xsurface,
                                               [](const void* p) { static_cast<const QX::XSurface*>(p)->release(); });
    QX::TextureCache& cache =
        caches.caches().make(key, caches.retain_source(key, retained), xsurface.width(), xsurface.height());
    const TextureCache::Params p = params_of(*params, data, transform, flags, cache.base_width(), cache.base_height());
    CacheFrame cache_frame(*frame, caches.programs());
    // Covers whole rows, including any padding: 10 rows of 256 bytes make 2560, whatever the
    // width. The row size is widened to size_t first, so that the product is not computed in 32
    // bits.
    const std::span<const uint8_t> pixels(xsurface.base_address(),
                                          size_t(xsurface.bytes_per_row()) * xsurface.height());
    // The surface's colour attachments are not read: its pixels are taken as sRGB, premultiplied.
    if (!QX::Vulkan::prepare_surface_pixels(cache_frame, cache, p, pixels, uint32_t(xsurface.bytes_per_row()),
                                            format == 80, TextureCache::SurfaceColors{}))
        return nullptr;
    return drawn(*frame, cache.lookup(p));
}

// Works from a device, not a frame, so it can be called outside rendering. The cache is found by
// id, and a null device or surface makes the call do nothing.
void QXInvalidateCachedXsurface(QXDevice* device, const void* surface) {
    QX::Vulkan::Device* vulkan = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!vulkan || !surface) return;
    DeviceTextureCaches::of(*vulkan).caches().invalidate(TextureCacheKey::surface(surface_of(surface)->id()));
}

const QXTexture* QXGetCachedFRNTexture(const QXTextureRenderParams* params, const void* texture, int32_t colorSpace,
                                       const QXImageData* data, const GXAffineTransform* transform, uint32_t flags) {
    Frame* frame = frame_of(params);
    // Two levels can be empty: the pointer to the reference, and the reference itself. Both are
    // tested because client_key dereferences the first and uses the address in the second.
    if (!frame || !texture || !*static_cast<const QX::Vulkan::TextureRef*>(texture)) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    // The colour space is part of the key, so a texture made with one value is not found when
    // asked for with another.
    QX::TextureCache* cache = caches.caches().find(client_key(texture, colorSpace));
    if (!cache) return nullptr;
    return drawn(*frame,
                 cache->lookup(params_of(*params, data, transform, flags, cache->base_width(), cache->base_height())));
}

const QXTexture* QXMakeCachedFRNTexture(const QXTextureRenderParams* params, const void* texture, int32_t colorSpace,
                                        const QXImageData* data, const GXAffineTransform* transform, uint32_t flags) {
    Frame* frame = frame_of(params);
    if (!frame || !texture) return nullptr;
    // Refers to the caller's own reference without copying it, so the caller must keep it in place
    // until this call returns.
    const QX::Vulkan::TextureRef& image = *static_cast<const QX::Vulkan::TextureRef*>(texture);
    if (!image) return nullptr;
    DeviceTextureCaches& caches = DeviceTextureCaches::of(frame->vulkan());
    const TextureCacheKey key = client_key(texture, colorSpace);
    // The cache holds the texture weakly: a new texture at the same address replaces it.
    QX::TextureCache& cache =
        caches.caches().make(key, std::weak_ptr<const void>(std::static_pointer_cast<const void>(image)), image->width,
                             image->height);
    // Base sizes are read back from the cache, not from the image, as the getter does, so that
    // both compute the same request.
    const TextureCache::Params p = params_of(*params, data, transform, flags, cache.base_width(), cache.base_height());
    CacheFrame cache_frame(*frame, caches.programs());
    if (!QX::Vulkan::prepare_client_image(cache_frame, cache, p, image)) return nullptr;
    return drawn(*frame, cache.lookup(p));
}

void QXInvalidateCachedFRNTexture(QXDevice* device, const void* texture) {
    QX::Vulkan::Device* vulkan = device ? QXDeviceAccess::vulkan(*device) : nullptr;
    if (!vulkan || !texture || !*static_cast<const QX::Vulkan::TextureRef*>(texture)) return;
    // Every cache of that texture, whatever colour space it was asked in.
    QX::TextureCaches& caches = DeviceTextureCaches::of(*vulkan).caches();
    // Only the kind and identifier of this key are used below, so the -1 does not narrow the call
    // to caches without a colour space.
    const TextureCacheKey key = client_key(texture, -1);
    caches.invalidate_source(key.kind, key.identifier);
}
