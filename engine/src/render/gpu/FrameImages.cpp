/*
 * Walks a layer tree once per frame and resolves the images its items need to textures, which the
 * drawing code later looks up by address. prepare recurses through soft masks and sublayers and
 * sends each image fill to image_texture, which picks a source by kind and then settles the colour
 * space. Platform images, client textures and shared surfaces go through the device's caches,
 * while an engine surface's texture is borrowed. A failed image fill stops prepare, but a failed
 * particle image is only recorded as null. The two lookup methods make nothing, so prepare has to
 * run first.
 */
#include "render/gpu/FrameImages.h"

#include "displaylist/CustomStroke.h"
#include "displaylist/fills/ImageRendering.h"
#include "gpu/SurfaceImages.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/LayerTask.h"

#include <functional>
#include <string_view>

namespace QX::GPURender {

FrameImages::FrameImages(Vulkan::Device& device, Vulkan::Frame& frame, ColorSpace space)
    : device_(device), frame_(frame), space_(space) {}

// The key is the address of the fill, not its content, so the display list must stay in place from
// prepare until the last draw that asks here.
const Texture* FrameImages::texture(const Fill::Image& image) const {
    const auto found = textures_.find(&image);
    return found == textures_.end() ? nullptr : found->second;
}

// Depth first, stopping at the first image fill that yields no texture; entries made before that
// stay in the map.
bool FrameImages::prepare(const Layer& layer, const AffineTransform& base) {
    for (const Item* item = layer.items; item; item = item->next) {
        // A mask's layer is prepared under the same base as the item it clips, without the
        // sublayer scale applied below.
        for (const DisplayList::LayerClip* mask : soft_masks(item->clip, {}))
            if (!prepare(*mask->layer, base)) return false;
        prepare_clip_particle_images(item->clip);
        if (const auto* sub = dynamic_cast<const LayerItem*>(item)) {
            // A scale of 0 counts as 1, so such a layer keeps base unchanged.
            const float scale = sub->layer->scale == 0 ? 1 : sub->layer->scale;
            // Images inside a scaled layer are requested through the transform it is rasterised
            // with, so that their size matches the pixels they will cover there.
            const AffineTransform inner = scale != 1 ? raster_base(base, scale, sub->layer->filters != nullptr) : base;
            if (!prepare(*sub->layer, inner)) return false;
            continue;
        }
        const std::optional<ItemParts> parts = parts_of(*item);
        if (parts && parts->covered && parts->covered->stroke_object)
            prepare_particle_image(*parts->covered->stroke_object);
        // A fill met again, for instance in a mask layer that several items share, keeps its first
        // texture: the transform of the first visit decides what was requested.
        if (!parts || !parts->image || textures_.count(parts->image)) continue;
        const Texture* texture = image_texture(*parts->image, *parts->transform * base);
        if (!texture) return false;
        textures_.emplace(parts->image, texture);
    }
    return true;
}

// Null for a missing object, an unlisted kind or a source that fails, and prepare turns each of
// these into false.
const Texture* FrameImages::image_texture(const Fill::Image& image, const AffineTransform& m) {
    const void* object = image.texture.object;
    if (!object) return nullptr;
    Vulkan::TextureRef texture;
    switch (image_kind_of(image.texture.kind_word)) {
    case image_kind_platform:
        texture = cached_texture(*static_cast<const ImageObject*>(object), &image.data, &m);
        break;
    case image_kind_client_texture: texture = client_texture(image, m); break;
    case image_kind_engine_surface: {
        // The reader may be unset; the surface is then null and the fill counts as failed.
        const auto read = surface_image_reader().engine_surface_texture;
        Vulkan::Image* surface = read ? read(object, device_) : nullptr;
        // The surface keeps its texture while the frame draws (a surface changes only
        // between frames): held here without being owned.
        if (surface) texture = Vulkan::TextureRef(Vulkan::TextureRef(), surface);
        break;
    }
    case image_kind_shared_surface: texture = shared_surface_texture(image, m); break;
    default: break;
    }
    return texture ? filtered_in_frame_space(texture) : nullptr;
}

// True only for the same primaries with one side linear: a linear sRGB texture in an sRGB frame
// converts, a Display P3 one does not. A texture naming no space is taken as it is, and a8_unorm
// holds no colour to convert.
bool FrameImages::converts_before_filtering(const Vulkan::Image& texture) const {
    if (!texture.color_space || *texture.color_space == space_) return false;
    const ColorSpace from = *texture.color_space;
    return from.primaries() == space_.primaries() && from.is_linear() != space_.is_linear() &&
           texture.format != PixelFormats::a8_unorm;
}

const Texture* FrameImages::filtered_in_frame_space(const Vulkan::TextureRef& texture) {
    if (!converts_before_filtering(*texture)) return frame_.use(texture);
    // The copy gets mipmaps only if the source had them, so that drawing it reduced still finds
    // smaller levels.
    const uint32_t flags = texture->levels() > 1 ? Vulkan::Frame::copy_mipmaps : 0;
    return frame_.use(frame_.copy_texture(texture, space_, flags));
}

Vulkan::TextureRef FrameImages::client_texture(const Fill::Image& image, const AffineTransform& m) {
    // The fill's object is a pointer to the client's shared reference, not to the texture itself.
    const Vulkan::TextureRef& texture = *static_cast<const Vulkan::TextureRef*>(image.texture.object);
    const std::optional<TextureRequest> request = Fill::texture_request(image.texture, image.data, m, 0);
    if (!texture || !request) return nullptr;
    Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
    // The requested colour space is part of the key, so one texture read in two spaces gets two
    // caches.
    const TextureCacheKey key = TextureCacheKey::client(texture.get(), request->color_space);
    TextureCache& cache = caches.caches().make(key,
                                               std::weak_ptr<const void>(std::static_pointer_cast<const void>(texture)),
                                               texture->width, texture->height);
    const TextureCache::Params params =
        Fill::texture_cache_params(space_, &image.data, &m, 0, cache.base_width(), cache.base_height());
    Vulkan::CacheFrame cache_frame(frame_, caches.programs());
    // prepare_client_image has to run before the lookup with the same params, which then finds the
    // texture it made.
    if (!Vulkan::prepare_client_image(cache_frame, cache, params, texture)) return nullptr;
    const CachedTexture* cached = cache.lookup(params);
    return cached ? Vulkan::image_of(*cached) : nullptr;
}

Vulkan::TextureRef FrameImages::shared_surface_texture(const Fill::Image& image, const AffineTransform& m) {
    const auto read = surface_image_reader().shared_surface_pixels;
    const std::optional<SurfacePixels> surface = read ? read(image.texture.object) : std::nullopt;
    if (!surface) return nullptr;
    const std::string_view bytes(reinterpret_cast<const char*>(surface->pixels.data()), surface->pixels.size());
    // The content's half is never 0, which keeps these keys apart from a surface's own id.
    const uint64_t content = (std::hash<std::string_view>{}(bytes)&0xffffffffu) | 1;
    // The content hash takes the high 32 bits and the id the low ones: hash bits 0x12345678 become
    // 0x12345679, and with id 7 the key is 0x1234567900000007.
    const TextureCacheKey key{(content << 32) | surface->id, TextureCacheKey::shared_surface, std::nullopt};
    Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
    TextureCache& cache =
        caches.caches().make(key, caches.retain_source(key, surface->keep), surface->width, surface->height);
    const TextureCache::Params params =
        Fill::texture_cache_params(space_, &image.data, &m, 0, cache.base_width(), cache.base_height());
    Vulkan::CacheFrame cache_frame(frame_, caches.programs());
    if (!Vulkan::prepare_surface_pixels(cache_frame, cache, params, surface->pixels, surface->bytes_per_row,
                                        surface->bgra, TextureCache::SurfaceColors{}))
        return nullptr;
    const CachedTexture* cached = cache.lookup(params);
    return cached ? Vulkan::image_of(*cached) : nullptr;
}

void FrameImages::prepare_particle_image(const Coverage::CustomStroke& stroke) {
    if (stroke.stroke_type != Coverage::particle_stroke) return;
    const ImageObject* object = stroke.particle_image();
    if (!object || particle_textures_.count(object)) return;
    static const Fill::ImageData default_sampling;
    // A null result is stored too, so an image that failed is not tried again for every stroke
    // using it.
    particle_textures_.emplace(object, frame_.use(cached_texture(*object, &default_sampling, nullptr)));
}

void FrameImages::prepare_clip_particle_images(const DisplayList::ClipNode* chain) {
    // Goes from the innermost node up to the root; nodes without a clip of their own are stepped
    // over.
    for (const DisplayList::ClipNode* node = chain; node; node = node->parent)
        if (const DisplayList::Clip* clip = node->clip())
            if (const std::optional<CoverageItem> covered = clip_coverage(*clip); covered && covered->stroke_object)
                prepare_particle_image(*covered->stroke_object);
}

const Texture* FrameImages::particle_texture(const CoverageItem& covered) const {
    if (!covered.stroke_object) return nullptr;
    // A null image is never stored as a key, so a stroke without one ends in null as well.
    const auto found = particle_textures_.find(covered.stroke_object->particle_image());
    return found == particle_textures_.end() ? nullptr : found->second;
}

Vulkan::TextureRef FrameImages::cached_texture(const ImageObject& image, const Fill::ImageData* data,
                                               const AffineTransform* m) {
    const ImageObject* object = &image;
    const GXImage& gx = image.image;
    Vulkan::DeviceTextureCaches& caches = Vulkan::DeviceTextureCaches::of(device_);
    // The image's address can serve as its identity because the cache holds a reference: the
    // address cannot be reused while the entry lives.
    const TextureCacheKey key{reinterpret_cast<uintptr_t>(object), TextureCacheKey::platform_image, std::nullopt};
    // The cache keeps the image alive while it lives.
    object->retain();
    // The deleter gives back the reference taken just above, so the count balances whenever the
    // last holder lets go.
    const std::shared_ptr<const void> retained(object,
                                               [](const void* p) { static_cast<const ImageObject*>(p)->release(); });
    const auto [width, height] = TextureCache::image_base_size(uint32_t(gx.width()), uint32_t(gx.height()));
    TextureCache& cache = caches.caches().make(key, caches.retain_source(key, retained), width, height);
    const TextureCache::Params params = Fill::texture_cache_params(space_, data, m, 0, width, height);
    Vulkan::CacheFrame cache_frame(frame_, caches.programs());
    if (!Vulkan::prepare_image(cache_frame, cache, params, gx)) return nullptr;
    const CachedTexture* cached = cache.lookup(params);
    return cached ? Vulkan::image_of(*cached) : nullptr;
}

} // namespace QX::GPURender
