#pragma once

// The texture caches of a Vulkan device: cached textures over the device's images, the
// frame operations the caches draw through (colour copies and downsampling with the
// device's programs), the sources a base texture is made from (a platform image drawn on
// the processor, a client's Vulkan image, a shared surface's pixels), and the table of a
// device's caches, which the device's pruning ages out.

#include "gpu/TextureCache.h"
#include "gpu/vulkan/VulkanFilters.h"

#include <GXGraphics/GXImage.h>

#include <memory>
#include <span>

namespace QX::Vulkan {

// A cached texture over one of the device's images.
struct CachedImage final : CachedTexture {
    TextureRef image;
};

// The image of a cached texture of a Vulkan device's caches (all are CachedImages).
TextureRef image_of(const CachedTexture& texture);

// What the caches draw through, over one frame of the device. Vulkan has no purgeable
// memory: a texture marked volatile keeps its contents, so a later use finds it intact.
class CacheFrame final : public TextureCacheFrame {
public:
    CacheFrame(Frame& frame, FilterPrograms& programs) : frame_(frame), programs_(programs) {}
    uint32_t frame_id() const override { return frame_.number(); }
    uint32_t tick() const override { return frame_.tick(); }
    std::shared_ptr<CachedTexture> alloc_texture(PixelFormat format, uint32_t width, uint32_t height,
                                                 uint32_t mip_levels, uint8_t usage, uint8_t swizzle,
                                                 std::optional<ColorSpace> color_space, bool buffer_backed) override;
    // Draws the source into the destination's colour space: decoded from the source's
    // transfer, through the primaries' matrix, encoded with the destination's; spaces of
    // other transfers than linear and sRGB are refused.
    bool copy_texture(const CachedTexture& source, CachedTexture& destination, bool premultiply) override;
    bool downsample(const CachedTexture& source, CachedTexture& destination, uint32_t levels) override;
    Purgeable set_purgeable(CachedTexture& texture, Purgeable state) override;
    void generate_mipmaps(CachedTexture& texture) override;

    Frame& frame() { return frame_; }
    FilterPrograms& programs() { return programs_; }

private:
    Frame& frame_;
    FilterPrograms& programs_;
};

// The caches of one device, with the sources the caches of platform images keep alive.
// Made at the first request for the device; pruned with the device's own pools, and let go
// of with the device.
class DeviceTextureCaches {
public:
    static DeviceTextureCaches& of(Device& device);
    TextureCaches& caches() { return caches_; }
    FilterPrograms& programs() { return programs_; }
    // Makes the filter programs of frames drawn into the colour target ahead (see
    // FilterPrograms::preload), with the colour copy the caches draw with; other_fragments:
    // programs of other passes over those frames' layers. How many pipelines it made.
    size_t preload_programs(VkFormat color_target, std::vector<std::string> other_fragments);
    // Ages the caches by the tick; forced, drops them all. True while any remain.
    bool prune(uint32_t tick, bool force);
    // Keeps a source object alive while its cache lives (platform images are retained by
    // their caches); the weak reference the cache holds.
    std::weak_ptr<const void> retain_source(const TextureCacheKey& key, std::shared_ptr<const void> source);

    explicit DeviceTextureCaches(Device& device) : device_(device), programs_(device) {}

private:
    Device& device_;
    TextureCaches caches_;
    FilterPrograms programs_;
    struct KeyHash {
        size_t operator()(const TextureCacheKey& key) const { return size_t(key.hash()); }
    };
    std::unordered_map<TextureCacheKey, std::shared_ptr<const void>, KeyHash> sources_;
};

// ---- sources of base textures ----

// The pixel format a platform image is drawn into on the processor for the request, and
// the space it is drawn in: 8-bit BGRA, in linear light when the target colour space is
// linear sRGB, else sRGB.
struct CpuDrawingFormat {
    PixelFormat format;
    std::optional<ColorSpace> texture_space;
};
CpuDrawingFormat cpu_drawing_format(const TextureCache::Params& params, bool mask);

// Serves a platform image: from the cache, else drawn on the processor at the requested
// level's size and uploaded.
bool prepare_image(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params, const GXImage& image);
// Serves a client's Vulkan image: from the cache, else wrapped (retained) as the base
// texture in the key's colour space.
bool prepare_client_image(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params,
                          const TextureRef& image);
// Serves a shared surface given as its pixels (four bytes a pixel, premultiplied unless
// said otherwise, rows bytes_per_row apart) and what is known of its colours: uploaded as
// the base texture.
bool prepare_surface_pixels(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params,
                            std::span<const uint8_t> pixels, uint32_t bytes_per_row, bool bgra,
                            const TextureCache::SurfaceColors& colors);

} // namespace QX::Vulkan
