// The Vulkan device's pools: recycled textures and heaps, views of pooled textures, and the
// pruning that ages the pools, the shared buffers and the pipelines out.
//
// Vulkan has no memory the system may take back while it is idle, so what the pools keep
// stays resident until pruning frees it; the ages and sizes at which it is freed are those
// of a pool whose idle memory would have been made purgeable.

#include "gpu/vulkan/VulkanDevice.h"
#include "gpu/vulkan/VulkanFilters.h"
#include "gpu/vulkan/VulkanResults.h"

#include "base/Logs.h"
#include "base/Sampling.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace QX::Vulkan {

namespace {

constexpr uint64_t heap_granule = 65536;
constexpr uint64_t buffer_pool_limit = uint64_t(64) << 20, recycled_limit = uint64_t(128) << 20;
// Ticks are sixtieths of a second.
constexpr uint32_t long_idle = 600, short_idle = 30;

VkImageUsageFlags usage_flags(TextureUsage usage) {
    constexpr VkImageUsageFlags transfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    switch (usage) {
    case TextureUsage::sampled:
    case TextureUsage::wrapped: return VK_IMAGE_USAGE_SAMPLED_BIT | transfer;
    case TextureUsage::render_target:
        return VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | transfer;
    // Passes read their attachments in the fragment stage through a sampler, not through
    // the framebuffer, so the attachments are sampled too.
    case TextureUsage::transient:
    case TextureUsage::coverage:
    case TextureUsage::layer: return VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    case TextureUsage::depth_stencil: return VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    return VK_IMAGE_USAGE_SAMPLED_BIT;
}

uint32_t round_up(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// Whether a stamp lies at or before the threshold. Ticks wrap around, so the two are
// compared as a signed difference: a stamp a few ticks after a wrap is not older than one
// before it.
bool idle_since(uint32_t stamp, uint32_t threshold) { return int32_t(stamp - threshold) <= 0; }

} // namespace

uint32_t mip_levels(uint32_t width, uint32_t height, uint32_t requested) {
    const uint32_t full = uint32_t(max_mipmap_levels(int32_t(std::min<uint32_t>(width, INT32_MAX)),
                                                     int32_t(std::min<uint32_t>(height, INT32_MAX))));
    return std::clamp(requested, 1u, std::max(1u, full));
}

VkFormat transfer_sibling(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM: return VK_FORMAT_R8G8B8A8_SRGB;
    case VK_FORMAT_R8G8B8A8_SRGB: return VK_FORMAT_R8G8B8A8_UNORM;
    case VK_FORMAT_B8G8R8A8_UNORM: return VK_FORMAT_B8G8R8A8_SRGB;
    case VK_FORMAT_B8G8R8A8_SRGB: return VK_FORMAT_B8G8R8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
    }
}

namespace {

// A swizzle as the source of each channel: a channel of what is read (0-3), or one.
constexpr uint8_t one_source = 4;
using SwizzleSources = std::array<uint8_t, 4>;
constexpr SwizzleSources swizzle_sources[] = {
    {0, 1, 2, 3}, {0, 1, 2, one_source}, {0, 0, 0, 0}, {0, 0, 0, one_source}, {0, 0, 0, 1},
};
const SwizzleSources& sources_of(PixelSwizzle swizzle) {
    return swizzle < std::size(swizzle_sources) ? swizzle_sources[swizzle] : swizzle_sources[0];
}

} // namespace

VkComponentMapping swizzle_components(PixelSwizzle swizzle) {
    constexpr VkComponentSwizzle channel[] = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                                              VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_ONE};
    const SwizzleSources& s = sources_of(swizzle);
    return {channel[s[0]], channel[s[1]], channel[s[2]], channel[s[3]]};
}

PixelSwizzle compose_swizzles(PixelSwizzle first, PixelSwizzle second) {
    const SwizzleSources &inner = sources_of(first), &outer = sources_of(second);
    SwizzleSources composed;
    for (size_t c = 0; c < 4; ++c) composed[c] = outer[c] == one_source ? one_source : inner[outer[c]];
    for (size_t k = 0; k < std::size(swizzle_sources); ++k)
        if (swizzle_sources[k] == composed) return PixelSwizzle(k);
    // Unreachable: every pair composes to one of the five.
    return 0;
}

PixelFormat pixel_format_of(VkFormat format) {
    if (format == VK_FORMAT_UNDEFINED) return 0;
    for (const PixelFormatTraits& traits : gpu_pixel_format_table())
        if (filter_vk_format(traits.format) == format) return traits.format;
    return 0;
}

namespace {

// The twin the traits name (0: the format itself), when the device can make it.
FormatPair twin_or_self(FormatPair format, PixelFormat twin) {
    const VkFormat vk = twin != 0 ? filter_vk_format(twin) : VK_FORMAT_UNDEFINED;
    return vk != VK_FORMAT_UNDEFINED ? FormatPair{vk, twin} : format;
}

} // namespace

FormatPair layer_format(VkFormat color) {
    const PixelFormat pixel = pixel_format_of(color);
    return twin_or_self({color, pixel}, pixel ? pixel_format_traits(pixel).four_channel_format : 0);
}

FormatPair copy_destination_format(FormatPair source, bool swizzled) {
    // Alpha alone keeps its one-channel format, which this device renders: a four-channel
    // equivalent would take the alpha into its red.
    if (source.pixel == PixelFormats::a8_unorm) return {VK_FORMAT_R8_UNORM, source.pixel};
    const PixelFormatTraits& traits = pixel_format_traits(source.pixel);
    return twin_or_self(source, swizzled ? traits.four_channel_format : traits.blur_format);
}

std::unique_ptr<Image> Device::make_image(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                          uint32_t levels, TextureUsage usage, PixelSwizzle swizzle) {
    ImageSpec spec{width, height, format, pixel_format, levels, usage_flags(usage), usage, nullptr};
    spec.swizzle = swizzle;
    return create_image(spec);
}

bool Device::blits_linearly(VkFormat format) const {
    return capabilities_.supports(format, VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                              VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
}

// ---- textures ----

TextureRef Device::pooled(std::unique_ptr<Image> image) {
    return TextureRef(image.release(), [this](Image* texture) { recycle_texture(texture); });
}

void Device::recycle_texture(Image* texture) {
    std::unique_ptr<Image> image(texture);
    std::lock_guard lock(pool_lock_);
    if (closing_ || is_lost()) return;
    image->mipmaps_pending = false;
    recycled_texture_bytes_ += image->byte_size();
    recycled_textures_.push_back(std::move(image));
}

TextureRef Device::alloc_shared_texture(VkFormat format, PixelFormat pixel_format, uint32_t width, uint32_t height,
                                        uint32_t levels, std::optional<ColorSpace> color_space, TextureUsage usage,
                                        bool exact, PixelSwizzle swizzle) {
    if (format == VK_FORMAT_UNDEFINED) return nullptr;
    swizzle = compose_swizzles(swizzle, 0);
    levels = mip_levels(width, height, levels);
    const uint32_t limit_width = exact ? width : round_up(width, 64),
                   limit_height = exact ? height : round_up(height, 64);
    {
        std::lock_guard lock(pool_lock_);
        const auto found =
            std::find_if(recycled_textures_.begin(), recycled_textures_.end(), [&](const std::unique_ptr<Image>& t) {
                return t->vk_format() == format && t->levels() == levels && t->usage() == usage &&
                       t->swizzle() == swizzle && t->width >= width && t->height >= height && t->width <= limit_width &&
                       t->height <= limit_height;
            });
        if (found != recycled_textures_.end()) {
            std::unique_ptr<Image> image = std::move(*found);
            recycled_textures_.erase(found);
            recycled_texture_bytes_ -= image->byte_size();
            image->color_space = color_space;
            image->format = pixel_format;
            image->last_frame = image->last_tick = 0;
            return pooled(std::move(image));
        }
    }
    const uint32_t made_width = exact ? width : round_up(width, 32),
                   made_height = exact ? height : round_up(height, 32);
    ImageSpec spec{made_width, made_height, format, pixel_format, levels, usage_flags(usage), usage, nullptr};
    spec.swizzle = swizzle;
    std::unique_ptr<Image> image = create_image(spec);
    if (!image) {
        // The image's own failure is reported already; the log says what the pool was asked.
        error_log().log(DKLogLevel::fault, "unable to create texture: [" + std::to_string(width) + ", " +
                                               std::to_string(height) + ", " + std::to_string(pixel_format) + "], " +
                                               std::to_string(levels) + ", " + std::to_string(int(usage)));
        return nullptr;
    }
    image->color_space = color_space;
    return pooled(std::move(image));
}

TextureRef Device::alloc_shared_texture_view(const TextureRef& texture, VkFormat format, PixelFormat pixel_format,
                                             std::optional<ColorSpace> color_space, uint32_t tick,
                                             PixelSwizzle swizzle) {
    if (!texture) return nullptr;
    const PixelSwizzle composed = compose_swizzles(texture->swizzle(), swizzle);
    if (texture->vk_format() == format && texture->swizzle() == composed) return texture;
    // A view reads the storage: a view of a view is made over the texture the first one
    // reads. Views read the storage in its own format, or in a format of the same texel
    // size that it was made to be viewed in: its transfer sibling. A texture's storage in
    // another format is viewed only from the texture itself.
    const TextureRef& storage = texture->is_view() ? texture->parent() : texture;
    const bool own_format = format == storage->vk_format();
    if (own_format && storage->swizzle() == composed) return storage;
    if (!own_format && (!storage->has_view_usage() || (texture->is_view() && format != texture->vk_format()) ||
                        transfer_sibling(storage->vk_format()) != format))
        return nullptr;
    std::lock_guard lock(pool_lock_);
    for (const TextureRef& view : views_)
        if (view->vk_format() == format && view->swizzle_ == composed && view->color_space &&
            view->color_space == color_space && view->parent_ == storage) {
            view->last_tick = tick;
            return view;
        }
    auto info = vk_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = storage->handle();
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    if (composed != 0) info.components = swizzle_components(composed);
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, storage->levels(), 0, 1};
    VkImageView handle;
    if (VkResult r = vkCreateImageView(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, "unable to create texture view"));
        return nullptr;
    }
    auto view = std::shared_ptr<Image>(new Image());
    view->view_ = OwnedImageView(device_, handle);
    view->vk_format_ = format;
    view->levels_ = storage->levels();
    view->usage_ = storage->usage();
    view->swizzle_ = composed;
    view->parent_ = storage;
    view->width = storage->width;
    view->height = storage->height;
    view->format = pixel_format;
    view->color_space = color_space;
    view->last_tick = tick;
    views_.push_back(view);
    return view;
}

// ---- heaps ----

bool Device::usage_supports_heap(TextureUsage usage) {
    // Render targets and the attachments of one pass; textures the processor fills are
    // kept on their own.
    return usage == TextureUsage::render_target || usage == TextureUsage::transient ||
           usage == TextureUsage::depth_stencil || usage == TextureUsage::coverage || usage == TextureUsage::layer;
}

void Device::recycle_heap(Heap* released) {
    std::unique_ptr<Heap> heap(released);
    std::lock_guard lock(pool_lock_);
    if (closing_ || is_lost()) return;
    heap->used_ = 0;
    recycled_heap_bytes_ += heap->size_;
    recycled_heaps_.push_back(std::move(heap));
}

HeapRef Device::alloc_shared_heap(uint64_t size) {
    const uint64_t rounded = (std::max<uint64_t>(size, 1) + heap_granule - 1) / heap_granule * heap_granule;
    auto counted = [this](std::unique_ptr<Heap> heap) {
        return HeapRef(heap.release(), [this](Heap* h) { recycle_heap(h); });
    };
    {
        std::lock_guard lock(pool_lock_);
        // The smallest recycled heap within twice the size, the most recently recycled first
        // among equals; one of exactly the size is taken at once.
        auto best = recycled_heaps_.end();
        for (auto it = recycled_heaps_.end(); it != recycled_heaps_.begin();) {
            --it;
            const uint64_t heap_size = (*it)->size_;
            if (heap_size < rounded || heap_size > 2 * rounded) continue;
            if (best == recycled_heaps_.end() || heap_size < (*best)->size_) best = it;
            if (heap_size == rounded) break;
        }
        if (best != recycled_heaps_.end()) {
            std::unique_ptr<Heap> heap = std::move(*best);
            recycled_heaps_.erase(best);
            recycled_heap_bytes_ -= heap->size_;
            heap->last_frame = heap->last_tick = 0;
            return counted(std::move(heap));
        }
    }
    const std::string what = "unable to create heap: " + std::to_string(size);
    if (is_lost()) {
        report({DeviceError::device_lost, what + ": the device was lost"});
        return nullptr;
    }
    // Any memory type the device keeps images in; images whose memory needs another type are
    // not placed in the heap.
    const std::optional<uint32_t> type = capabilities_.memory_type(~0u, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) {
        report({DeviceError::unsupported, what + ": no device memory"});
        return nullptr;
    }
    auto heap = std::unique_ptr<Heap>(new Heap());
    VkMemoryRequirements requirements{rounded, heap_granule, 1u << *type};
    if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, heap->memory_, what)) return nullptr;
    heap->memory_type_ = *type;
    heap->size_ = rounded;
    return counted(std::move(heap));
}

TextureRef Device::alloc_heap_texture(const HeapRef& heap, VkFormat format, PixelFormat pixel_format, uint32_t width,
                                      uint32_t height, uint32_t levels, std::optional<ColorSpace> color_space,
                                      TextureUsage usage) {
    if (!heap || !usage_supports_heap(usage)) return nullptr;
    std::unique_ptr<Image> image =
        create_image({width, height, format, pixel_format, levels, usage_flags(usage), usage, heap.get()});
    if (!image) return nullptr;
    image->heap_ = heap;
    image->color_space = color_space;
    // Its memory belongs to the heap: it is destroyed, not recycled, and the heap comes back
    // to the pool once nothing placed in it is left.
    return TextureRef(image.release());
}

// ---- pruning ----

Device::PoolCounts Device::pool_counts() const {
    std::lock_guard lock(pool_lock_);
    PoolCounts counts;
    counts.shared_buffers = shared_buffers_.size();
    counts.shared_buffer_bytes = shared_buffers_.size() * buffer_size_;
    counts.recycled_textures = recycled_textures_.size();
    counts.recycled_texture_bytes = recycled_texture_bytes_;
    counts.texture_views = views_.size();
    counts.recycled_heaps = recycled_heaps_.size();
    counts.recycled_heap_bytes = recycled_heap_bytes_;
    return counts;
}

bool Device::prune_caches(bool drop_everything, uint32_t now_tick) {
    // A collection on the device's queue and a frame on its own thread take turns.
    std::lock_guard device_lock(device_lock_);
    if (device_) submission_.wait_idle();
    bool more = false;
    std::vector<TextureRef> released_views;
    {
        std::lock_guard lock(pool_lock_);
        const uint32_t completed = completed_frame();
        auto in_flight = [completed](uint32_t frame) { return int32_t(frame - completed) > 0; };
        if (drop_everything) {
            shared_buffers_.clear();
            recycled_textures_.clear();
            recycled_heaps_.clear();
            released_views.swap(views_);
            recycled_texture_bytes_ = recycled_heap_bytes_ = 0;
        } else {
            // Each list from its oldest end, up to the first element in flight or used since
            // its threshold.
            const uint32_t buffer_threshold =
                now_tick - (shared_buffers_.size() * buffer_size_ > buffer_pool_limit ? short_idle : long_idle);
            while (!shared_buffers_.empty() && !in_flight(shared_buffers_.front()->frame) &&
                   idle_since(shared_buffers_.front()->tick, buffer_threshold))
                shared_buffers_.erase(shared_buffers_.begin());
            while (!recycled_textures_.empty()) {
                const Image& oldest = *recycled_textures_.front();
                const uint32_t threshold =
                    now_tick -
                    (recycled_texture_bytes_ > recycled_limit || oldest.byte_size() == 0 ? short_idle : long_idle);
                if (in_flight(oldest.last_frame) || !idle_since(oldest.last_tick, threshold)) break;
                recycled_texture_bytes_ -= oldest.byte_size();
                recycled_textures_.erase(recycled_textures_.begin());
            }
            const uint32_t heap_threshold = now_tick - (recycled_heap_bytes_ > recycled_limit ? short_idle : long_idle);
            while (!recycled_heaps_.empty() && !in_flight(recycled_heaps_.front()->last_frame) &&
                   idle_since(recycled_heaps_.front()->last_tick, heap_threshold)) {
                recycled_heap_bytes_ -= recycled_heaps_.front()->size_;
                recycled_heaps_.erase(recycled_heaps_.begin());
            }
            // Views are cheap to make again: any not used for half a second goes.
            std::erase_if(views_, [&](TextureRef& view) {
                if (!idle_since(view->last_tick, now_tick - short_idle)) return false;
                released_views.push_back(std::move(view));
                return true;
            });
        }
        more = !shared_buffers_.empty() || !recycled_textures_.empty() || !recycled_heaps_.empty() || !views_.empty();
    }
    // Released outside the lock: a view's texture goes back to the pool as it is let go.
    released_views.clear();

    const bool pipelines_left = pipelines_.prune(drop_everything, now_tick - long_idle);
    if (drop_everything) {
        samplers_.clear();
        noise_.reset();
        distance_.reset();
        tables_buffer_.reset();
    }
    // The engine's glyph outlines and masks age with the device's other caches; frames on
    // other threads hold what they draw from them.
    more |= engine_.prune_caches(drop_everything, now_tick);
    // The caches kept above this layer: the shared surfaces.
    more |= run_pruners(now_tick, drop_everything);
    if (drop_everything) {
        // The views' textures, and those of the caches and surfaces let go of above, came
        // back to the pools as they went: a purge empties the pools last.
        std::lock_guard lock(pool_lock_);
        recycled_textures_.clear();
        recycled_heaps_.clear();
        recycled_texture_bytes_ = recycled_heap_bytes_ = 0;
    }
    return more || pipelines_left;
}

} // namespace QX::Vulkan
