/*
 * Allocates shared pixel memory, tags it with its colour space, and exposes the same pixels to
 * processor drawing, the GPU and consumers. The constructor picks the tag: a cached platform
 * description if there is one, code points otherwise. Drawing goes straight into the memory, while
 * a texture starts as a copy of it, so after drawing invalidate_texture() must run before
 * texture() gives the new pixels. The contents object and the queue registrations are made on
 * demand under lock_ and dropped together by invalidate_xsurface(). Without an XSurface the
 * accessors return null or 0.
 */
#include "surface/Surface.h"

#include "color/SharedColorSpaces.h"
#include "gpu/vulkan/VulkanDevice.h"

#include <GXGraphics/GXColorSpace.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace QX {

namespace {

// The platform description of each colour space surfaces were tagged with, looked up once:
// the key is the space's byte, with bit 31 for float or extended-range formats.
class ColorSpaceDataCache {
public:
    static ColorSpaceDataCache& shared() {
        // Never deleted, so surfaces made during static destruction can still use it.
        static ColorSpaceDataCache* cache = new ColorSpaceDataCache;
        return *cache;
    }
    std::optional<std::string> description(ColorSpace space, bool extended) {
        const uint32_t key = space.value | (extended ? 0x80000000u : 0);
        std::lock_guard lock(lock_);
        auto found = entries_.find(key);
        // A failed lookup is stored too, as an empty optional, so a space the platform can't
        // describe is not looked up again.
        if (found == entries_.end()) {
            std::optional<std::string> description;
            if (const GXColorSpace* gx = gx_color_space(space, extended)) description = gx->name();
            found = entries_.emplace(key, std::move(description)).first;
        }
        return found->second;
    }

private:
    std::mutex lock_;
    std::map<uint32_t, std::optional<std::string>> entries_;
};

// ITU-T H.273 code points of the engine's primaries and transfer functions; 0 where there is
// none.
uint8_t h273_primaries(uint8_t primaries) {
    static constexpr uint8_t table[] = {1, 1, 12, 9, 5, 6, 11, 0, 0};
    // Callers pass a four-bit value, up to 15, but the table has nine entries; larger values give
    // 0.
    return primaries < std::size(table) ? table[primaries] : 0;
}

uint8_t h273_transfer(uint8_t transfer) {
    static constexpr uint8_t table[] = {8, 13, 16, 18, 1, 1, 17, 0, 0};
    return transfer < std::size(table) ? table[transfer] : 0;
}

VkFormat vulkan_format(PixelFormat format) {
    switch (format) {
    case 70: return VK_FORMAT_R8G8B8A8_UNORM;
    case 71: return VK_FORMAT_R8G8B8A8_SRGB;
    case 80: return VK_FORMAT_B8G8R8A8_UNORM;
    case 81: return VK_FORMAT_B8G8R8A8_SRGB;
    case 115: return VK_FORMAT_R16G16B16A16_SFLOAT;
    default: return VK_FORMAT_UNDEFINED;
    }
}

} // namespace

const char* surface_usage_name(SurfaceUsage usage) {
    switch (usage) {
    case SurfaceUsage::generic: return "Vantrel";
    case SurfaceUsage::shared: return "QXShared";
    case SurfaceUsage::layer: return "QXLayer";
    case SurfaceUsage::image_renderer: return "QXImageRenderer";
    }
    return nullptr;
}

Surface::Surface(uint32_t device_id, int32_t width, int32_t height, PixelFormat format, ColorSpace color_space,
                 uint32_t creation_flags)
    : device_id_(device_id), width_(width), height_(height), format_(format), creation_flags_(creation_flags),
      color_space_(color_space), bytes_per_pixel_(uint8_t(pixel_format_bytes_per_pixel(format))) {
    // Must precede the casts to uint32_t, which would turn a negative side into a huge one.
    // Returning here leaves xsurface_ null and surface_id_ 0.
    if (width <= 0 || height <= 0) return;
    xsurface_ =
        refcounted_ptr<XSurface>::adopt(XSurface::create(format, uint32_t(width), uint32_t(height), creation_flags));
    if (!xsurface_) return;
    surface_id_ = xsurface_->id();
    const auto& traits = pixel_format_traits(format);
    // A format the GPU encodes on write carries its values with the sRGB curve.
    ColorSpace adjusted = color_space;
    // Keeps the primaries in the low four bits and sets the transfer bits above them to 1. For
    // example 0x32 becomes 0x12, which without a description yields code points 12 and 13.
    if (traits.flags & pixel_srgb) adjusted = ColorSpace(uint8_t((color_space.value & 15) | 16));
    const bool extended = traits.flags & (pixel_float | pixel_extended);
    if (auto description = ColorSpaceDataCache::shared().description(adjusted, extended)) {
        xsurface_->set_color_space_description(std::move(*description));
    } else {
        const uint8_t primaries = h273_primaries(color_space.value & 15);
        const uint8_t transfer = h273_transfer(uint8_t((adjusted.value >> 4) & 15));
        if (primaries || transfer) xsurface_->set_color_code_points(primaries, transfer);
    }
}

// Defined here because the header only forward-declares Vulkan::Image, and destroying texture_
// needs the complete type.
Surface::~Surface() = default;

std::unique_ptr<::GXContext> Surface::bitmap_context() const {
    if (!xsurface_ || bytes_per_pixel_ != 4 || (format_ != 80 && format_ != 81)) return nullptr;
    // A format the GPU encodes on write holds its colours with the sRGB curve.
    const bool curve = pixel_format_traits(format_).flags & pixel_srgb;
    const GXColorSpace* space = gx_color_space(curve ? color_space_.srgb_curve_form() : color_space_, false);
    if (!space) return nullptr;
    return ::GXContext::makeBitmap(xsurface_->base_address(), size_t(width_), size_t(height_),
                                   size_t(xsurface_->bytes_per_row()), *space);
}

// Once a texture exists the color_space argument is ignored; call invalidate_texture() first to
// get another one. lock_ does not cover texture_, so callers must not run this alongside
// invalidate_texture() on the same surface.
Vulkan::Image* Surface::texture(Vulkan::Device* device, std::optional<ColorSpace> color_space) {
    // A texture belongs to the device that made it: another device cannot sample it.
    if (texture_) return texture_device_ == device ? texture_.get() : nullptr;
    if (!device || !xsurface_) return nullptr;
    const VkFormat format = vulkan_format(format_);
    if (format == VK_FORMAT_UNDEFINED) return nullptr;
    // The device takes tight rows; the shared pixels' rows are aligned.
    const size_t row = size_t(width_) * bytes_per_pixel_;
    std::vector<uint8_t> pixels(row * size_t(height_));
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(pixels.data() + row * size_t(y), xsurface_->base_address() + xsurface_->bytes_per_row() * size_t(y),
                    row);
    if (device->shares_format(format)) {
        texture_ = device->make_shareable_image(uint32_t(width_), uint32_t(height_), format, format_);
        // The shareable image is filled in a separate step. If that fails it is dropped, and the
        // plain copy below is tried instead.
        if (texture_ && !device->replace(*texture_, 0, pixels, uint32_t(row))) texture_.reset();
        if (texture_) texture_->color_space = color_space.value_or(color_space_);
    }
    if (!texture_)
        texture_ = device->make_texture(uint32_t(width_), uint32_t(height_), format, format_, pixels,
                                        color_space.value_or(color_space_));
    // After a failure both members are null, so the next call tries again.
    texture_device_ = texture_ ? device : nullptr;
    return texture_.get();
}

Vulkan::SharedImageMemory Surface::export_texture() const {
    if (!texture_ || !texture_device_ || !texture_->shareable()) return {};
    return texture_device_->export_memory(*texture_);
}

// Destroys the image, so pointers returned earlier by texture() must no longer be in use.
void Surface::invalidate_texture() {
    texture_.reset();
    texture_device_ = nullptr;
}

// The returned pointer is borrowed: contents_ holds the reference until invalidate_xsurface(), so
// a caller keeping it longer takes its own.
SurfaceContents* Surface::layer_contents() {
    std::lock_guard lock(lock_);
    if (!xsurface_) return nullptr;
    if (!contents_) contents_ = refcounted_ptr<SurfaceContents>::adopt(new SurfaceContents(*xsurface_));
    return contents_.get();
}

uint64_t Surface::queue_id(ImageQueue* queue) {
    if (!queue || !xsurface_) return 0;
    {
        std::lock_guard lock(lock_);
        for (const QueueId& entry : queue_ids_)
            if (entry.queue.get() == queue) return entry.id;
    }
    const uint64_t id = queue->register_buffer(*xsurface_);
    std::lock_guard lock(lock_);
    // The entry keeps the queue alive, so its address can't be reused by another queue and match
    // this id by mistake.
    queue_ids_.push_back({refcounted_ptr<ImageQueue>(queue), id});
    return id;
}

bool Surface::has_queue_id(ImageQueue* queue) const {
    std::lock_guard lock(lock_);
    return std::any_of(queue_ids_.begin(), queue_ids_.end(),
                       [&](const QueueId& entry) { return entry.queue.get() == queue; });
}

// Forgets the id without calling unregister_buffer(), unlike invalidate_xsurface(). The last entry
// fills the gap, so order is not kept and the index stays put to test the entry moved in.
void Surface::remove_queue_id(ImageQueue* queue) {
    std::lock_guard lock(lock_);
    for (size_t i = 0; i < queue_ids_.size();) {
        if (queue_ids_[i].queue.get() == queue) {
            queue_ids_[i] = std::move(queue_ids_.back());
            queue_ids_.pop_back();
        } else {
            ++i;
        }
    }
}

// Takes the entries and contents out under lock_, then calls the queues and releases the
// references with it free, since lock_ is not recursive and a call back into this surface would
// deadlock. The XSurface stays, so layer_contents() and queue_id() can start afresh.
void Surface::invalidate_xsurface() {
    std::vector<QueueId> entries;
    refcounted_ptr<SurfaceContents> contents;
    {
        std::lock_guard lock(lock_);
        entries.swap(queue_ids_);
        contents = std::move(contents_);
    }
    for (QueueId& entry : entries) entry.queue->unregister_buffer(entry.id);
}

void Surface::set_padding(Padding p) {
    if (p == padding_) return;
    invalidate_xsurface();
    if (xsurface_) {
        // Padding is cut from the right and bottom by shifting the aperture's centre half as far.
        // A 100 by 50 surface with padding 4, 6 gets a 96 by 44 aperture offset by -2 and -3, or
        // +3 when flipped.
        const double vertical = (creation_flags_ & surface_flipped_aperture) ? p.y / 2.0 : -p.y / 2.0;
        xsurface_->set_clean_aperture({double(width_ - p.x), double(height_ - p.y), -p.x / 2.0, vertical});
    }
    padding_ = p;
}

void Surface::set_usage(SurfaceUsage usage, const char* label) {
    const std::string text = label ? label : "";
    if (usage == usage_ && text == label_) return;
    usage_ = usage;
    label_ = text;
    const char* name = surface_usage_name(usage);
    if (!xsurface_) return;
    if (!name) {
        xsurface_->set_name({});
    } else {
        // Usage layer with label "tile" gives "QXLayer(tile)".
        xsurface_->set_name(label_.empty() ? std::string(name) : std::string(name) + "(" + label_ + ")");
    }
}

void Surface::set_volatile(bool v) {
    if (v == volatile_ || !xsurface_) return;
    // When the change is refused volatile_ keeps its old value, so the same call made later tries
    // again.
    if (xsurface_->set_purgeable(v)) volatile_ = v;
}

} // namespace QX
