#include "gpu/vulkan/VulkanTextureCache.h"

#include "gpu/vulkan/glsl/Modules.h"

#include "base/Logs.h"
#include "color/SharedColorSpaces.h"

#include <GXGraphics/GXContext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace QX::Vulkan {

using Filter::FilterDraw;

namespace {

constexpr PixelFormat bgra8 = 80;

TextureUsage usage_of(uint8_t usage) {
    switch (usage) {
    case CachedTexture::sampled_rendered: return TextureUsage::render_target;
    case CachedTexture::wraps_outside: return TextureUsage::wrapped;
    default: return TextureUsage::sampled;
    }
}

// The colour copy: each pixel unpremultiplied (unless it is not premultiplied), decoded
// from the source's transfer, taken through the primaries' matrix, encoded with the
// destination's and premultiplied. Words from 8: the flags (CopyFlag), then the matrix's
// columns.
enum CopyFlag : uint32_t { decode_srgb = 1, encode_srgb = 2, straight_alpha = 4, has_matrix = 8 };
const std::string& color_copy_fragment() {
    static const std::string text = std::string(FilterPrograms::prelude()) + std::string(Glsl::texture_color_copy);
    return text;
}

// Whether a colour space's transfer is one the colour copy knows.
bool copyable_transfer(ColorSpace space) {
    return space.transfer_fn() == ColorSpace::linear_transfer_id || space.transfer_fn() == ColorSpace::srgb_transfer_id;
}

// The flags and matrix of a copy between the spaces; none when it cannot be drawn.
std::optional<std::array<float, 10>> copy_parameters(std::optional<ColorSpace> from, std::optional<ColorSpace> to,
                                                     bool not_premultiplied) {
    std::array<float, 10> words{};
    uint32_t flags = not_premultiplied ? straight_alpha : 0;
    if (from && to && *from != *to) {
        if (!copyable_transfer(*from) || !copyable_transfer(*to)) return std::nullopt;
        if (from->transfer_fn() == ColorSpace::srgb_transfer_id) flags |= decode_srgb;
        if (to->transfer_fn() == ColorSpace::srgb_transfer_id) flags |= encode_srgb;
        if (from->primaries() != to->primaries()) {
            // The linear conversion between the primaries, read off the unit vectors.
            const ColorSpace::Conversion conversion(from->linear_form(), 0, to->linear_form(), 0);
            const float3v units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int column = 0; column < 3; ++column) {
                const float3v mapped = conversion(units[column]);
                words[1 + column * 3] = mapped.r;
                words[2 + column * 3] = mapped.g;
                words[3 + column * 3] = mapped.b;
            }
            flags |= has_matrix;
        }
    }
    words[0] = float(flags);
    return words;
}

// A draw reading the whole source into the whole destination.
FilterDraw whole_copy(const Texture* source, const CachedTexture& from, const CachedTexture& to) {
    FilterDraw draw;
    draw.textures[0] = source;
    draw.rect = Bounds(0, 0, int32_t(to.width), int32_t(to.height));
    draw.globals[0] = float(from.width) / float(to.width);
    draw.globals[1] = float(from.height) / float(to.height);
    draw.globals[4] = draw.globals[5] = 0.5f;
    draw.globals[6] = float(from.width) - 0.5f;
    draw.globals[7] = float(from.height) - 0.5f;
    return draw;
}

} // namespace

TextureRef image_of(const CachedTexture& texture) {
    // Every texture in a Vulkan device's caches is made here, as a CachedImage.
    return static_cast<const CachedImage&>(texture).image;
}

// ---- the frame ----

std::shared_ptr<CachedTexture> CacheFrame::alloc_texture(PixelFormat format, uint32_t width, uint32_t height,
                                                         uint32_t mip_levels, uint8_t usage, uint8_t swizzle,
                                                         std::optional<ColorSpace> color_space, bool buffer_backed) {
    const VkFormat vk_format = filter_vk_format(format);
    if (vk_format == VK_FORMAT_UNDEFINED) return nullptr;
    // The device refuses a swizzle on a texture that is drawn into, with its report.
    TextureRef image = frame_.vulkan().alloc_shared_texture(vk_format, format, width, height, mip_levels, color_space,
                                                            usage_of(usage), true, swizzle);
    if (!image) return nullptr;
    auto texture = std::make_shared<CachedImage>();
    texture->width = width;
    texture->height = height;
    texture->format = format;
    texture->color_space = color_space;
    texture->mip_levels = image->levels();
    texture->usage = usage;
    texture->swizzle = swizzle;
    texture->buffer_backed = buffer_backed;
    texture->image = std::move(image);
    return texture;
}

bool CacheFrame::copy_texture(const CachedTexture& source, CachedTexture& destination, bool premultiply) {
    const TextureRef from = image_of(source), to = image_of(destination);
    if (!from || !to || from == to || to->usage() != TextureUsage::render_target) return false;
    const auto parameters = copy_parameters(source.color_space, destination.color_space, premultiply);
    if (!parameters) return false;
    to->color_space = destination.color_space;
    {
        FilterPassEncoder pass(frame_, programs_, to, "texture-copy");
        FilterDraw draw = whole_copy(frame_.use(from), source, destination);
        std::copy(parameters->begin(), parameters->end(), draw.globals.begin() + 8);
        pass.draw(draw, color_copy_fragment());
        if (!pass.end()) return false;
    }
    if (to->levels() > 1) frame_.generate_mipmaps(*to);
    return true;
}

bool CacheFrame::downsample(const CachedTexture& source, CachedTexture& destination, uint32_t levels) {
    const TextureRef from = image_of(source), to = image_of(destination);
    if (!from || !to || from == to || to->usage() != TextureUsage::render_target) return false;
    FilterPassEncoder pass(frame_, programs_, to, "image-level-texture");
    FilterDraw draw = whole_copy(frame_.use(from), source, destination);
    if (levels >= 2) {
        // Four bilinear samples a source pixel apart around the centre of each 4 x 4 block.
        draw.state = Filter::blur_state(Filter::BlurVariant::box4);
        static constexpr float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (size_t k = 0; k < 4; ++k) {
            draw.globals[8 + 2 * k] = corners[k][0];
            draw.globals[9 + 2 * k] = corners[k][1];
            draw.globals[24 + k] = 0.25f;
        }
    } else {
        draw.state = Filter::blur_state(Filter::BlurVariant::copy);
    }
    pass.draw(draw);
    return pass.end();
}

TextureCacheFrame::Purgeable CacheFrame::set_purgeable(CachedTexture& texture, Purgeable state) {
    // Nothing is ever discarded: the state before is the cache's own record.
    (void)state;
    return texture.is_volatile ? Purgeable::volatile_ : Purgeable::non_volatile;
}

void CacheFrame::generate_mipmaps(CachedTexture& texture) {
    if (const TextureRef image = image_of(texture); image && image->levels() > 1) frame_.invalidate_mipmaps(image);
}

// ---- a device's caches ----

namespace {
// Pruning draws nothing: it only marks textures volatile, which keeps their contents here.
class PruneFrame final : public TextureCacheFrame {
public:
    PruneFrame(uint32_t frame, uint32_t tick) : frame_(frame), tick_(tick) {}
    uint32_t frame_id() const override { return frame_; }
    uint32_t tick() const override { return tick_; }
    std::shared_ptr<CachedTexture> alloc_texture(PixelFormat, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t,
                                                 std::optional<ColorSpace>, bool) override {
        return nullptr;
    }
    bool copy_texture(const CachedTexture&, CachedTexture&, bool) override { return false; }
    bool downsample(const CachedTexture&, CachedTexture&, uint32_t) override { return false; }
    Purgeable set_purgeable(CachedTexture& texture, Purgeable) override {
        return texture.is_volatile ? Purgeable::volatile_ : Purgeable::non_volatile;
    }
    void generate_mipmaps(CachedTexture&) override {}

private:
    uint32_t frame_, tick_;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<Device*, std::weak_ptr<DeviceTextureCaches>> caches;
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}
} // namespace

DeviceTextureCaches& DeviceTextureCaches::of(Device& device) {
    Registry& r = registry();
    std::lock_guard lock(r.lock);
    if (auto found = r.caches.find(&device); found != r.caches.end())
        if (std::shared_ptr<DeviceTextureCaches> live = found->second.lock()) return *live;
    // The device's pruner owns the caches: they go with the device, before its memory does.
    auto made = std::make_shared<DeviceTextureCaches>(device);
    r.caches[&device] = made;
    device.add_cache_pruner([made](uint32_t tick, bool force) { return made->prune(tick, force); });
    return *made;
}

size_t DeviceTextureCaches::preload_programs(VkFormat color_target, std::vector<std::string> other_fragments) {
    if (layer_format(color_target).vk == VK_FORMAT_UNDEFINED) return 0;
    other_fragments.push_back(color_copy_fragment());
    size_t made = programs_.preload(color_target, other_fragments);
    // Images drawn on the processor are copied into other spaces and downsampled in the
    // format they are drawn in.
    const VkFormat drawn = filter_vk_format(bgra8);
    std::vector<std::pair<std::string, VkFormat>> cache_programs{{color_copy_fragment(), drawn}};
    for (const uint32_t variant : {Filter::BlurVariant::copy, Filter::BlurVariant::box4})
        cache_programs.emplace_back(FilterPrograms::fragment_text(Filter::blur_state(variant)), drawn);
    return made + programs_.preload(std::move(cache_programs));
}

bool DeviceTextureCaches::prune(uint32_t tick, bool force) {
    if (force) {
        caches_.purge();
        sources_.clear();
        return false;
    }
    PruneFrame prune_frame(device_.completed_frame(), tick);
    const bool more = caches_.prune(prune_frame, device_.completed_frame(), tick);
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (!caches_.find(it->first)) it = sources_.erase(it);
        else ++it;
    }
    return more;
}

std::weak_ptr<const void> DeviceTextureCaches::retain_source(const TextureCacheKey& key,
                                                             std::shared_ptr<const void> source) {
    auto& slot = sources_[key];
    if (!slot) slot = std::move(source);
    return slot;
}

// ---- sources ----

CpuDrawingFormat cpu_drawing_format(const TextureCache::Params& params, bool mask) {
    if (mask) return {bgra8, std::nullopt};
    const std::optional<ColorSpace> target = params.space();
    // A linear target takes texels converted into linear light on the processor, as the CPU
    // renderer converts an image before it resamples it: the GPU then filters what the
    // processor filters. (Bytes read through a decoding format would be filtered in linear
    // light too, but decoded premultiplied: tens of levels too dark where translucent.)
    if (target && target->is_linear() && target->primaries() == srgb_space.primaries())
        return {bgra8, srgb_space.linear_form()};
    return {bgra8, srgb_space};
}

bool prepare_image(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params, const GXImage& image) {
    if (cache.prepare_from_cache(frame, params)) return true;
    if (image.width() == 0 || image.height() == 0) return false;
    const CpuDrawingFormat drawing = cpu_drawing_format(params, cache.is_mask());
    Frame& vk_frame = frame.frame();
    return cache.prepare_cpu_drawing(
        frame, params, drawing.format, drawing.texture_space, 0,
        [&](CachedTexture& texture, uint32_t width, uint32_t height) {
            const TextureRef target = image_of(texture);
            if (!target) return false;
            const uint64_t row_bytes = uint64_t(width) * 4;
            if (row_bytes > std::numeric_limits<uint32_t>::max() / height) return false;
            BufferRegion region = vk_frame.alloc_buffer_region(row_bytes * height, 4, 0);
            if (!region.buffer) return false;
            std::memset(region.data(), 0, row_bytes * height);
            const GXColorSpace* space = gx_color_space(drawing.texture_space.value_or(srgb_space), false);
            std::unique_ptr<::GXContext> bitmap =
                space ? ::GXContext::makeBitmap(region.data(), width, height, row_bytes, *space) : nullptr;
            if (!bitmap) {
                char text[128];
                std::snprintf(text, sizeof text, "GXContext creation failed: %d x %d, %d bpp, %lu, 0x%u", int(width),
                              int(height), 32, static_cast<unsigned long>(row_bytes), 0u);
                error_log().log(DKLogLevel::fault, text);
                return false;
            }
            bitmap->setBlendMode(GXBlendMode::copy);
            bitmap->drawImage(GXRect(0, 0, double(width), double(height)), image);
            bitmap->flush();
            bitmap.reset();
            return vk_frame.copy_buffer_to_texture(region, uint32_t(row_bytes), *target, 0);
        });
}

bool prepare_client_image(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params,
                          const TextureRef& image) {
    if (cache.prepare_from_cache(frame, params)) return true;
    if (!image) return false;
    auto texture = std::make_shared<CachedImage>();
    texture->width = image->width;
    texture->height = image->height;
    texture->format = image->format;
    texture->mip_levels = image->levels();
    texture->image = image;
    return cache.prepare_client_texture(frame, params, texture);
}

bool prepare_surface_pixels(CacheFrame& frame, TextureCache& cache, const TextureCache::Params& params,
                            std::span<const uint8_t> pixels, uint32_t bytes_per_row, bool bgra,
                            const TextureCache::SurfaceColors& colors) {
    if (cache.prepare_from_cache(frame, params)) return true;
    const uint32_t width = cache.base_width(), height = cache.base_height();
    if (width == 0 || height == 0 || bytes_per_row < width * 4 || pixels.size() < size_t(bytes_per_row) * height)
        return false;
    Frame& vk_frame = frame.frame();
    BufferRegion region = vk_frame.alloc_buffer_region(uint64_t(bytes_per_row) * height, 4, 0);
    if (!region.buffer) return false;
    std::memcpy(region.data(), pixels.data(), size_t(bytes_per_row) * height);
    const PixelFormat format = bgra ? bgra8 : PixelFormat(70);
    TextureRef image = vk_frame.texture_from_buffer(region, bytes_per_row, filter_vk_format(format), format, width,
                                                    height, std::nullopt);
    if (!image) return false;
    auto texture = std::make_shared<CachedImage>();
    texture->width = width;
    texture->height = height;
    texture->format = format;
    texture->image = std::move(image);
    if (!cache.prepare_surface(frame, params, texture, colors)) return false;
    // The image that passes sample is tagged with the space the cache settled on for it, as
    // the cache's other textures are: untagged, a draw would read its texels as encoded in
    // no space at all.
    texture->image->color_space = texture->color_space;
    return true;
}

} // namespace QX::Vulkan
