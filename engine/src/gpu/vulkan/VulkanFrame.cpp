#include "gpu/vulkan/VulkanFrame.h"

#include "base/Precondition.h"
#include "color/PixelFormat.h"
#include "geometry/TextForm.h"
#include "gpu/vulkan/DrawScheduler.h"
#include "gpu/vulkan/EncoderQueue.h"
#include "gpu/vulkan/Programs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace QX::Vulkan {

namespace {

uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

VkPrimitiveTopology topology_of(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::points: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveType::lines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveType::line_strip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveType::triangles: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case PrimitiveType::triangle_strip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    }
    return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
}

// Orders everything before it (attachment writes among them) before everything after.
void memory_barrier(VkCommandBuffer commands) {
    auto barrier = vk_info<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    auto dependency = vk_info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands, &dependency);
}

// A stencil mode's test, and what a pixel that passes it does to the stencil (failing
// pixels keep it).
struct StencilOps {
    VkCompareOp compare;
    VkStencilOp pass;
};
constexpr StencilOps stencil_ops(uint8_t mode) {
    switch (mode) {
    case StencilMode::mark: return {VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_REPLACE};
    case StencilMode::clear: return {VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_ZERO};
    case StencilMode::equal: return {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_KEEP};
    case StencilMode::equal_clear: return {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_ZERO};
    case StencilMode::not_equal: return {VK_COMPARE_OP_NOT_EQUAL, VK_STENCIL_OP_KEEP};
    case StencilMode::not_equal_clear: return {VK_COMPARE_OP_NOT_EQUAL, VK_STENCIL_OP_ZERO};
    case StencilMode::first_bit_marks_second: return {VK_COMPARE_OP_EQUAL, VK_STENCIL_OP_REPLACE};
    default: return {VK_COMPARE_OP_ALWAYS, VK_STENCIL_OP_KEEP};
    }
}

} // namespace

// ---- target ----

std::unique_ptr<Target> Target::make(Device& device, uint32_t width, uint32_t height, ColorSpace color_space) {
    return make(device, width, height, VK_FORMAT_R8G8B8A8_UNORM, 70, color_space);
}

std::unique_ptr<Target> Target::make_coverage(Device& device, uint32_t width, uint32_t height) {
    return make(device, width, height, PassTarget::coverage_format, 65, ColorSpace(0x11));
}

std::unique_ptr<Target> Target::make_stencil(Device& device, uint32_t width, uint32_t height) {
    auto target = make_depth(device, width, height, VK_FORMAT_D32_SFLOAT_S8_UINT, DepthStencilFormat::depth_stencil);
    if (!target) return nullptr;
    auto view = vk_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = target->image_->handle();
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_D32_SFLOAT_S8_UINT;
    view.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageView handle = VK_NULL_HANDLE;
    if (VkResult r = vkCreateImageView(device.handle(), &view, nullptr, &handle); r != VK_SUCCESS) {
        device.report(
            {DeviceError::unsupported, "unable to create the view of a stencil target: " + std::to_string(r)});
        return nullptr;
    }
    target->attachment_view_ = OwnedImageView(device.handle(), handle);
    return target;
}

std::unique_ptr<Target> Target::make_depth(Device& device, uint32_t width, uint32_t height) {
    return make_depth(device, width, height, VK_FORMAT_D32_SFLOAT, DepthStencilFormat::depth);
}

std::unique_ptr<Target> Target::make_layer(Device& device, uint32_t width, uint32_t height, VkFormat color_format,
                                           ColorSpace color_space) {
    const FormatPair format = layer_format(color_format);
    return make(device, width, height, format.vk, format.pixel, color_space);
}

std::unique_ptr<Target> Target::make_depth(Device& device, uint32_t width, uint32_t height, VkFormat format,
                                           DepthStencilFormat depth_stencil) {
    auto target = std::unique_ptr<Target>(new Target());
    target->image_ = device.make_image(width, height, format, depth_stencil_pixel_format(depth_stencil),
                                       VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    if (!target->image_) return nullptr;
    target->color_space_ = ColorSpace(17);
    return target;
}

std::unique_ptr<Target> Target::make(Device& device, uint32_t width, uint32_t height, VkFormat format,
                                     PixelFormat pixel_format, ColorSpace color_space) {
    auto target = std::unique_ptr<Target>(new Target());
    target->image_ = device.make_image(width, height, format, pixel_format,
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                           VK_IMAGE_USAGE_SAMPLED_BIT);
    if (!target->image_) return nullptr;
    target->image_->color_space = color_space;
    target->readback_ = device.make_shared_buffer(uint64_t(width) * height * format_bytes(format), "readback-buffer");
    if (!target->readback_) return nullptr;
    target->color_space_ = color_space;
    return target;
}

std::unique_ptr<Target> Target::wrap(const TextureRef& texture, ColorSpace color_space) {
    auto target = std::unique_ptr<Target>(new Target());
    target->image_ = texture;
    target->color_space_ = color_space;
    return target;
}

std::vector<uint8_t> Target::pixels() const {
    if (!readback_) return {};
    const uint8_t* bytes = readback_->contents();
    return std::vector<uint8_t>(bytes, bytes + readback_->length());
}

// ---- frame ----

Frame::Frame(Device& device, std::optional<uint32_t> tick, uint32_t kind)
    : RenderFrame(tick ? *tick : device.current_tick()), device_(device), kind_(kind),
      number_(device.next_frame_number()) {
    commands_ = device_.begin_commands();
    if (!commands_) failed_ = true;
}

Frame::~Frame() {
    if (!submitted_) submit();
}

BufferRegion Frame::alloc_buffer_region(uint64_t size, uint32_t alignment, uint32_t flags) {
    if (open_) precondition_failure("a frame region is still open");
    const uint64_t buffer_size = device_.buffer_size();
    if (size > buffer_size) {
        // A request larger than the shared buffers gets a buffer of its own.
        std::unique_ptr<SharedBuffer> own = device_.make_shared_buffer(size, "data-buffer");
        if (!own) return {};
        SharedBuffer* buffer = own.get();
        dedicated_.push_back(std::move(own));
        known_.push_back(buffer);
        buffer_id(buffer);
        if (flags & open_ended) open_ = true;
        return {buffer, 0, size};
    }
    const uint64_t align = (flags & unaligned) ? 1 : std::max<uint64_t>(alignment, device_.storage_alignment());
    uint64_t offset = current_ ? align_up(fill_, align) : 0;
    const uint64_t left = current_ && offset <= buffer_size ? buffer_size - offset : 0;
    // A frame's first region, even an empty one, starts its first buffer.
    if (!current_ || left < size) {
        SharedBuffer* fresh = device_.alloc_shared_buffer(number_, tick());
        if (!fresh) return {};
        known_.push_back(fresh);
        buffer_id(fresh);
        // A region that would leave the new buffer emptier than the current one goes to the
        // new buffer's start while the current one stays current.
        if (!(flags & open_ended) && current_ && buffer_size - size < left) return {fresh, 0, size};
        current_ = fresh;
        offset = 0;
    }
    if (flags & open_ended) {
        open_ = true;
        fill_ = offset;
        return {current_, offset, buffer_size - offset};
    }
    fill_ = offset + size;
    return {current_, offset, size};
}

void Frame::commit_buffer_region_size(BufferRegion& region, uint64_t size) {
    region.size = size;
    if (open_ && region.buffer == current_) fill_ = region.offset + size;
    open_ = false;
}

uint32_t Frame::buffer_id(Buffer* buffer) {
    if (!buffer) return 0;
    const auto found = std::find(ids_.begin(), ids_.end(), buffer);
    if (found != ids_.end()) return static_cast<uint32_t>(found - ids_.begin()) + 1;
    ids_.push_back(buffer);
    return static_cast<uint32_t>(ids_.size());
}

VkBuffer Frame::buffer_handle(const Buffer* buffer) const {
    if (!buffer) return VK_NULL_HANDLE;
    // The engine device's index lists live in the Vulkan device's index buffer.
    if (buffer == device_.engine().quad_region().buffer) return device_.index_buffer();
    const auto found = std::find(known_.begin(), known_.end(), buffer);
    return found == known_.end() ? VK_NULL_HANDLE : (*found)->handle();
}

VkBuffer Frame::buffer_handle(uint32_t id) const {
    return id == 0 || id > ids_.size() ? VK_NULL_HANDLE : buffer_handle(ids_[id - 1]);
}

const Texture* Frame::add_texture(const void* object, uint32_t width, uint32_t height, VkFormat format,
                                  std::span<const uint8_t> pixels, std::optional<ColorSpace> color_space) {
    std::unique_ptr<Image> image = device_.make_texture(width, height, format, 70, pixels, color_space);
    if (!image) return nullptr;
    textures_.emplace_back(object, std::move(image));
    return textures_.back().second.get();
}

const Texture* Frame::prepare_texture(const TextureRequest& request) { return texture(request); }

const Texture* Frame::texture(const TextureRequest& request) {
    for (const auto& [object, image] : textures_)
        if (object == request.object) return image.get();
    return nullptr;
}

const Image* Frame::image_of(const Texture* texture) {
    if (!texture) return nullptr;
    for (const auto& [object, image] : textures_)
        if (image.get() == texture) return image.get();
    for (const TextureRef& held : held_)
        if (held.get() == texture) return held.get();
    for (Image* image : sampled_)
        if (image == texture) return image;
    return device_.builtin_image(texture);
}

const Texture* Frame::sample(Image& image) {
    if (std::find(sampled_.begin(), sampled_.end(), &image) == sampled_.end()) sampled_.push_back(&image);
    return &image;
}

void Frame::read_back(Target& target) {
    if (!commands_ || submitted_ || !target.readback_) return;
    Target* read = &target;
    encode([this, read] { copy_level_to_buffer(*read->image_, 0, read->readback_->handle()); });
}

void Frame::encode(std::function<void()> commands) {
    if (asynchronous_) device_.encoder_queue().post(std::move(commands));
    else commands();
}

void Frame::copy_level_to_buffer(Image& image, uint32_t level, VkBuffer buffer) {
    transition(commands_, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    copy.imageExtent = {std::max(1u, image.width >> level), std::max(1u, image.height >> level), 1};
    vkCmdCopyImageToBuffer(commands_, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    // The processor reads the buffer once the frame completed.
    host_read_barrier(commands_);
}

void Frame::add_scheduled_handler(std::function<void()> handler) {
    if (!handler) return;
    device_.add_frame_continuation(number_, Device::ContinuationType::scheduled,
                                   [handler = std::move(handler)](const DeviceError*) { handler(); });
}

void Frame::add_completed_handler(std::function<void(const DeviceError* error)> handler) {
    if (!handler) return;
    device_.add_frame_continuation(number_, Device::ContinuationType::completed, std::move(handler));
}

bool Frame::submit() {
    if (submitted_) return !failed_;
    submitted_ = true;
    if (!commands_) {
        // Nothing reaches the GPU; whoever waits for the frame learns that it failed.
        const DeviceError error{DeviceError::invalid_request, "the frame has no command buffer"};
        device_.dispatch_frame_continuation(number_, Device::ContinuationType::scheduled, nullptr);
        device_.dispatch_frame_continuation(number_, Device::ContinuationType::completed, &error);
        return false;
    }
    will_render();
    // Everything the encoder queue holds for this frame is recorded before it is submitted.
    if (asynchronous_) device_.encoder_queue().drain();
    device_.will_submit(gpu_priority, background_gpu_priority);
    const bool done = device_.submit(commands_, number_, kind_, encoders_);
    commands_ = VK_NULL_HANDLE;
    // What the frame held goes back to the pools before they are aged; while they keep
    // anything, the device's collection comes back to age it further.
    held_.clear();
    heaps_.clear();
    own_targets_.clear();
    if (device_.prune_caches(false, tick())) device_.collect_resources();
    return done && !failed_;
}

// ---- textures ----

const Texture* Frame::use(const TextureRef& texture) {
    if (!texture) return nullptr;
    for (Image* image : {texture.get(), &texture->storage()}) {
        image->last_frame = number_;
        image->last_tick = tick();
    }
    if (std::find(held_.begin(), held_.end(), texture) == held_.end()) held_.push_back(texture);
    return texture.get();
}

TextureRef Frame::alloc_texture(VkFormat format, PixelFormat pixel_format, uint32_t width, uint32_t height,
                                uint32_t levels, std::optional<ColorSpace> color_space, TextureUsage usage,
                                PixelSwizzle swizzle) {
    if (device_.use_heaps() && Device::usage_supports_heap(usage) && compose_swizzles(swizzle, 0) == 0) {
        // The heap with the least room that takes it, else a new heap of its size.
        std::vector<HeapRef> heaps = heaps_;
        std::sort(heaps.begin(), heaps.end(),
                  [](const HeapRef& a, const HeapRef& b) { return a->size() - a->used() < b->size() - b->used(); });
        for (const HeapRef& heap : heaps)
            if (TextureRef texture =
                    device_.alloc_heap_texture(heap, format, pixel_format, width, height, levels, color_space, usage)) {
                use(texture);
                return texture;
            }
        const uint32_t level_count = mip_levels(width, height, levels);
        uint64_t estimate = uint64_t(width) * height * format_bytes(format);
        if (level_count >= 2) estimate += estimate / 3;
        // Room for the driver's own alignment of the image's rows and levels.
        if (HeapRef heap = device_.alloc_shared_heap(estimate + estimate / 4)) {
            heap->last_frame = number_;
            heap->last_tick = tick();
            heaps_.push_back(heap);
            if (TextureRef texture =
                    device_.alloc_heap_texture(heap, format, pixel_format, width, height, levels, color_space, usage)) {
                use(texture);
                return texture;
            }
        }
    }
    TextureRef texture =
        device_.alloc_shared_texture(format, pixel_format, width, height, levels, color_space, usage, true, swizzle);
    use(texture);
    return texture;
}

TextureRef Frame::copy_texture(const TextureRef& source, std::optional<ColorSpace> color_space, uint32_t flags,
                               const TextureRef& reusable, CopyHeadroom headroom) {
    if (!source || !commands_ || submitted_) return nullptr;
    use(source);
    const std::optional<ColorSpace> from = source->color_space;
    const std::optional<ColorSpace> to = color_space ? color_space : from;
    // Colours brighter than the destination's headroom are tone-mapped down to it.
    const bool tone_maps = from && to &&
                           ColorSpace::Conversion(*from, headroom.source, *to, headroom.destination).tone_maps();
    // A change of transfer alone is a change of format: the sibling that reads the same
    // bytes decoded (to the linear form) or as they are (to the curve's form).
    VkFormat format = source->vk_format();
    // Otherwise the colours are converted as the copy is drawn.
    bool convert = false;
    if (color_space && from && *color_space != *from) {
        const VkFormat sibling = transfer_sibling(format);
        const bool decodes = format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_B8G8R8A8_SRGB;
        const bool same_primaries = color_space->primaries() == from->primaries();
        if (sibling != VK_FORMAT_UNDEFINED && same_primaries && !decodes &&
            from->transfer_type() == ColorSpace::srgb_transfer && *color_space == from->linear_form()) {
            format = sibling;
        } else if (sibling != VK_FORMAT_UNDEFINED && same_primaries && decodes && from->is_linear() &&
                   *color_space == from->srgb_curve_form()) {
            format = sibling;
        } else {
            convert = true;
        }
    }
    if (tone_maps) convert = true;
    // Alpha alone carries no colour to convert: its bytes are copied as they are, or drawn
    // through the swizzle without a change of colour.
    const bool swizzled = source->swizzle() != 0;
    const bool alpha_only = source->format == PixelFormats::a8_unorm;
    if (alpha_only) {
        format = source->vk_format();
        convert = false;
    }
    const bool mipmaps = flags & copy_mipmaps;
    if (!convert && !(flags & copy_forced) && (!mipmaps || source->levels() >= 2)) {
        if (format == source->vk_format()) return source;
        // A view of a texture in the wanted format reads that texture itself, when it reads
        // the channels alike.
        if (source->parent() && source->parent()->vk_format() == format &&
            source->parent()->swizzle() == source->swizzle()) {
            use(source->parent());
            return source->parent();
        }
        if (source->has_view_usage())
            if (TextureRef view = device_.alloc_shared_texture_view(source, format, source->format, to, tick())) {
                use(view);
                return view;
            }
    }
    // A copy, in the renderable equivalent of the format: what cannot take the bytes as
    // they are is drawn, and so is a swizzled source, whose bytes are not what it reads.
    const FormatPair copied =
        copy_destination_format({format, format == source->vk_format() ? source->format : pixel_format_of(format)},
                                swizzled);
    if (copied.vk != format || swizzled) convert = true;
    format = copied.vk;
    // Into the reusable texture when it is what the copy needs, else a new target.
    TextureRef destination;
    const bool reuse = reusable && reusable->vk_format() == format && reusable->width == source->width &&
                       reusable->height == source->height && (reusable->levels() >= 2) == mipmaps &&
                       reusable->usage() == TextureUsage::render_target && !reusable->is_view();
    if (reuse) {
        destination = reusable;
        destination->color_space = to;
    } else {
        destination = device_.alloc_shared_texture(format, copied.pixel, source->width, source->height,
                                                   mipmaps ? UINT32_MAX : 1, to, TextureUsage::render_target, true);
        if (!destination) return nullptr;
    }
    use(destination);
    if (convert) {
        // Unknown spaces are taken as sRGB, in which the draw changes nothing.
        const ColorSpace drawn_from = from.value_or(srgb_space),
                         drawn_to = alpha_only ? drawn_from : to.value_or(drawn_from);
        if (!draw_converted(source, drawn_from, destination, drawn_to, headroom, flags)) return nullptr;
        if (mipmaps) invalidate_mipmaps(destination);
        return destination;
    }
    encode([this, source, destination] {
        transition(commands_, *source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        transition(commands_, *destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        // The same bytes in a format of the same texel size: the sibling reads them as the
        // view would have.
        VkImageCopy copy{};
        copy.srcSubresource = copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.extent = {source->width, source->height, 1};
        vkCmdCopyImage(commands_, source->handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->handle(),
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        transition(commands_, *source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        transition(commands_, *destination, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    if (mipmaps) invalidate_mipmaps(destination);
    return destination;
}

bool Frame::draw_converted(const TextureRef& source, ColorSpace from, const TextureRef& destination, ColorSpace to,
                           CopyHeadroom headroom, uint32_t flags) {
    // A format that stores the sRGB curve has it undone when sampled and done when
    // written: the conversion sees such a texture's space as linear.
    auto seen = [](const Image& image, ColorSpace space) {
        const VkFormat format = image.vk_format();
        const bool curve_format = format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_B8G8R8A8_SRGB;
        return curve_format && space.transfer_type() == ColorSpace::srgb_transfer ? space.linear_form() : space;
    };
    const ColorConversionRecord conversion =
        color_conversion_record(seen(*source, from), headroom.source, seen(*destination, to), headroom.destination);
    // Level 0 of the source, in its whole, through a pass over level 0 of the destination.
    encode([this, source] { transition(commands_, *source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL); });
    own_targets_.push_back(Target::wrap(destination, to));
    Target& target = *own_targets_.back();
    Pass pass(*this, target);
    // Drawn over transparent black, so that the blend every device describes copies.
    pass.set_initial_state(Pass::InitialState::clear);
    pass.kind = color_convert_pass_kind;
    const float plane[7] = {2, 0, 0, 2, -1, -1, 0};
    BufferRegion parameters = alloc_buffer_region(sizeof plane, 4, 0);
    BufferRegion globals = alloc_buffer_region(sizeof conversion, 4, 0);
    if (!parameters.buffer || !globals.buffer) return false;
    std::memcpy(parameters.data(), plane, sizeof plane);
    std::memcpy(globals.data(), &conversion, sizeof conversion);
    pass.bind_parameters(parameters);
    pass.fill_globals = pass.binding(globals);
    constexpr uint8_t nearest_sampler = 1;
    pass.set_texture(0, source.get(), nearest_sampler);
    // A format the engine knows to hold no alpha, or a forced copy, marks the draw. A
    // swizzle says itself where alpha comes from: one, or a channel the format holds.
    const PixelFormatTraits& traits = pixel_format_traits(source->format);
    const bool no_alpha = source->format != 0 && traits.format == source->format && !(traits.flags & pixel_alpha) &&
                          source->swizzle() == 0;
    const bool forced = flags & copy_forced;
    const uint32_t fill = no_alpha || forced ? CopyFill::no_source_alpha | (forced ? uint32_t(CopyFill::forced) : 0u)
                                             : 0u;
    pass.draw_indexed_primitives(RenderState(Program::resolve_sample) | (RenderState(fill) << fill_state_shift) |
                                     blend_bits(uint8_t(BlendMode::source_over)),
                                 Bounds(0, 0, int32_t(destination->width), int32_t(destination->height)),
                                 PrimitiveType::triangle_strip, device_.engine().path_quad_region(), 4, 1);
    pass.end();
    // Asynchronously, a draw that fails shows as the frame's failure when it is submitted.
    return asynchronous_ || pass.draws_encoded() == 1;
}

void Frame::invalidate_mipmaps(const TextureRef& texture) {
    if (!texture) return;
    Image& image = texture->storage();
    if (image.levels() < 2 || image.mipmaps_pending) return;
    image.mipmaps_pending = true;
    use(texture);
    pending_mipmaps_.push_back(texture);
}

void Frame::will_render() {
    if (pending_mipmaps_.empty() || !commands_) return;
    std::vector<TextureRef> pending;
    pending.swap(pending_mipmaps_);
    for (const TextureRef& texture : pending) texture->storage().mipmaps_pending = false;
    encode([this, pending = std::move(pending)] {
        for (const TextureRef& texture : pending) record_mipmaps(*texture);
    });
}

void Frame::generate_mipmaps(Image& texture) {
    if (texture.storage().levels() < 2 || !commands_ || submitted_) return;
    Image* image = &texture;
    encode([this, image] { record_mipmaps(*image); });
}

void Frame::record_mipmaps(Image& texture) {
    Image& image = texture.storage();
    // Each level is made from the one below it: that level is read while the next is
    // written, then every level is left readable by shaders.
    transition(commands_, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    auto barrier = [&](uint32_t first, uint32_t count, VkImageLayout from, VkImageLayout to) {
        auto b = vk_info<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
        b.srcStageMask = b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image.handle();
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, first, count, 0, 1};
        auto dependency = vk_info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
        dependency.imageMemoryBarrierCount = 1;
        dependency.pImageMemoryBarriers = &b;
        vkCmdPipelineBarrier2(commands_, &dependency);
    };
    const VkFilter filter = device_.blits_linearly(image.vk_format()) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    for (uint32_t level = 1; level < image.levels(); ++level) {
        barrier(level - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
        blit.srcOffsets[1] = {int32_t(std::max(1u, image.width >> (level - 1))),
                              int32_t(std::max(1u, image.height >> (level - 1))), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        blit.dstOffsets[1] = {int32_t(std::max(1u, image.width >> level)), int32_t(std::max(1u, image.height >> level)),
                              1};
        vkCmdBlitImage(commands_, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image.handle(),
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, filter);
    }
    barrier(0, image.levels() - 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    barrier(image.levels() - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    image.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

bool Frame::copy_buffer_to_texture(const BufferRegion& region, uint32_t bytes_per_row, Image& texture, uint32_t level) {
    if (!commands_ || submitted_) return false;
    const VkBuffer buffer = buffer_handle(region.buffer);
    const uint32_t texel = format_bytes(texture.vk_format());
    const uint32_t width = std::max(1u, texture.width >> level), height = std::max(1u, texture.height >> level);
    const uint64_t needed = uint64_t(bytes_per_row) * (height - 1) + uint64_t(width) * texel;
    if (!buffer || level >= texture.levels() || bytes_per_row % texel != 0 || bytes_per_row < width * texel ||
        region.offset % texel != 0 || region.size < needed || region.offset + needed > region.buffer->length()) {
        device_.report({DeviceError::invalid_request, "a buffer copy whose region does not cover level " +
                                                          std::to_string(level) + " of its texture"});
        return false;
    }
    VkBufferImageCopy copy{};
    copy.bufferOffset = region.offset;
    copy.bufferRowLength = bytes_per_row / texel;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    copy.imageExtent = {width, height, 1};
    Image* image = &texture;
    encode([this, buffer, image, copy] {
        transition(commands_, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(commands_, buffer, image->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        transition(commands_, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    return true;
}

TextureRef Frame::texture_from_buffer(const BufferRegion& region, uint32_t bytes_per_row, VkFormat format,
                                      PixelFormat pixel_format, uint32_t width, uint32_t height,
                                      std::optional<ColorSpace> color_space) {
    TextureRef texture = alloc_texture(format, pixel_format, width, height, 1, color_space, TextureUsage::sampled);
    if (!texture || !copy_buffer_to_texture(region, bytes_per_row, *texture, 0)) return nullptr;
    return texture;
}

std::shared_ptr<SharedBuffer> Frame::read_texture(Image& texture, uint32_t level) {
    if (!commands_ || submitted_ || level >= texture.levels()) return nullptr;
    // Levels still to be made are made before they are read.
    will_render();
    const uint32_t width = std::max(1u, texture.width >> level), height = std::max(1u, texture.height >> level);
    std::shared_ptr<SharedBuffer> buffer =
        device_.make_shared_buffer(uint64_t(width) * height * format_bytes(texture.vk_format()), "readback-buffer");
    if (!buffer) return nullptr;
    Image* image = &texture;
    encode([this, image, level, handle = buffer->handle()] {
        copy_level_to_buffer(*image, level, handle);
        transition(commands_, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    });
    read_buffers_.push_back(buffer);
    return buffer;
}

Target* Frame::keep(std::unique_ptr<Target> target) {
    if (!target) return nullptr;
    own_targets_.push_back(std::move(target));
    return own_targets_.back().get();
}

Image* Frame::keep(std::unique_ptr<Image> image) {
    if (!image) return nullptr;
    kept_.push_back(std::move(image));
    return kept_.back().get();
}

// ---- pass ----

Pass::Pass(Frame& frame, Target& target, std::optional<std::array<float, 4>> clear, Target* coverage, Target* stencil,
           Target* depth, Target* layer)
    : RenderPass(frame), scheduling(scheduler_passes(frame.vulkan().memoryless())), vk_frame_(frame), target_(target),
      clear_(clear), coverage_(coverage), stencil_(stencil), depth_(depth), layer_(layer),
      initial_(clear ? InitialState::clear : InitialState::load) {
    if (coverage && (coverage->width() != target.width() || coverage->height() != target.height()))
        precondition_failure("a coverage target of another size than the pass's");
    if (stencil && (stencil->width() != target.width() || stencil->height() != target.height() ||
                    stencil->image().vk_format() != VK_FORMAT_D32_SFLOAT_S8_UINT))
        precondition_failure("a stencil target of another size or format than the pass's");
    // Vulkan renders the depth and the stencil of one pass from one image.
    if (depth &&
        (depth->width() != target.width() || depth->height() != target.height() ||
         (depth->image().vk_format() != VK_FORMAT_D32_SFLOAT && depth != stencil) || (stencil && depth != stencil)))
        precondition_failure("a depth target of another size or format than the pass's, or other than its stencil");
    if (layer && (layer->width() != target.width() || layer->height() != target.height() ||
                  layer->image().vk_format() != layer_format(target.image().vk_format()).vk))
        precondition_failure("a layer target of another size or format than the pass's");
    if (stencil) depth_stencil = depth ? DepthStencilFormat::depth_stencil : DepthStencilFormat::stencil;
    else if (depth) depth_stencil = DepthStencilFormat::depth;
    bounds = Bounds(0, 0, int32_t(target.width()), int32_t(target.height()));
    device_scale[0] = 2.0f / float(target.width());
    device_scale[1] = 2.0f / float(target.height());
    color_space = target.color_space();
    headroom = target.headroom();
}

Pass::~Pass() { end(); }

bool Pass::set_extra_attachments(uint32_t extras) {
    if (begun_ || ended_) precondition_failure("extra attachments for a pass that began drawing");
    Device& device = vk_frame_.vulkan();
    const uint32_t requested = extras;
    // A device with memoryless attachments has them for nothing: it makes them all.
    if (device.memoryless()) extras |= ExtraAttachments::all;
    const uint32_t width = target_.width(), height = target_.height();
    bool made = true;
    auto own = [&](std::unique_ptr<Target> target) -> Target* {
        if (!target) return nullptr;
        target->set_transient(true);
        return vk_frame_.keep(std::move(target));
    };
    if ((extras & ExtraAttachments::coverage) && !coverage_) {
        coverage_ = own(Target::make_coverage(device, width, height));
        if (!coverage_ && (requested & ExtraAttachments::coverage)) made = false;
    }
    if ((extras & ExtraAttachments::layer) && !layer_) {
        // The layer's contents serve the pass's own draws: a texture of the frame in the
        // colour format's four-channel equivalent, in the pass's colour space.
        const FormatPair format = layer_format(target_.image().vk_format());
        TextureRef texture =
            vk_frame_.alloc_texture(format.vk, format.pixel, width, height, 1, color_space, TextureUsage::layer);
        layer_ = texture ? own(Target::wrap(texture, color_space)) : nullptr;
        if (!layer_ && (requested & ExtraAttachments::layer)) made = false;
    }
    const bool stencil = extras & ExtraAttachments::stencil, depth = extras & ExtraAttachments::depth;
    if ((stencil || depth) && !stencil_ && !depth_) {
        // Vulkan renders the depth and the stencil of one pass from one image.
        Target* made_target =
            own(stencil ? Target::make_stencil(device, width, height) : Target::make_depth(device, width, height));
        if (made_target) {
            if (stencil) stencil_ = made_target;
            if (depth) depth_ = made_target;
            depth_stencil = stencil && depth ? DepthStencilFormat::depth_stencil
                            : stencil        ? DepthStencilFormat::stencil
                                             : DepthStencilFormat::depth;
        } else if (requested & (ExtraAttachments::stencil | ExtraAttachments::depth)) {
            made = false;
        }
    }
    return made;
}

void Pass::set_initial_state(InitialState state) {
    initial_ = state;
    if (state == InitialState::clear && !clear_) clear_ = std::array<float, 4>{0, 0, 0, 0};
}

std::vector<uint32_t> Pass::schedule() {
    const Device& device = vk_frame_.vulkan();
    const auto& traits = device.state_traits();
    std::vector<ScheduledDraw> draws(ops_.size());
    for (size_t i = 0; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        // Every draw's scissor is its bounds, so the scissor is no state draws share: it is
        // left out of the hash.
        DrawHash hash;
        hash.mix(uint32_t(op.stencil_reference) << 8 | op.stencil_mode);
        hash.mix_binding(vk_frame_.buffer_id(op.indices.buffer));
        for (const Binding& binding : op.buffers) hash.mix_binding(binding.buffer);
        for (const TextureSlot& slot : op.textures) {
            const auto address = reinterpret_cast<uintptr_t>(slot.texture);
            hash.mix_binding(uint32_t(address ^ (address >> 32)) * 33 + slot.sampler);
        }
        // The blend and the custom function decide the pipeline as well.
        hash.mix(uint32_t(op.state >> 32));
        hash.mix(op.depth_state);
        draws[i] = {op.bounds, traits.render_mask ? traits.render_mask(op.state, op.stencil_mode) : uint16_t(0xffff),
                    hash.finish(uint32_t(op.state)), op.depth_state};
        // What the draw does to the depth target, by the letter Z.
        if (op.depth_state >= DepthState::tested) draws[i].render_mask |= 32;
        if (op.depth_state >= DepthState::writing) draws[i].render_mask |= 32 << 8;
        draws[i].client = state_program(op.state) == Program::custom;
    }
    const int verbosity = print_queue_verbosity();
    // stored: the draws' state-change flags are set for this order (else worked out here).
    auto print = [&](const char* header, const std::vector<uint32_t>& order, const std::vector<int32_t>& keys,
                     bool stored) {
        std::string text = std::string("\n== ") + header + " ==\n";
        for (size_t i = 0; i < order.size(); ++i) {
            const Op& op = ops_[order[i]];
            auto letters = [](uint8_t mask) {
                std::string out;
                static constexpr std::pair<uint8_t, char> names[] = {{1, 'S'}, {2, 'C'},  {4, 'L'},
                                                                     {8, 'A'}, {16, 'M'}, {32, 'Z'}};
                for (const auto& [bit, letter] : names)
                    if (mask & bit) out += letter;
                return out;
            };
            const uint16_t mask = draws[order[i]].render_mask;
            const std::string name = traits.name ? traits.name(op.state)
                                                 : "program " + std::to_string(state_program(op.state));
            const bool change = stored ? (op.flags & state_change) != 0
                                       : i == 0 || keys[i] != keys[i - 1] || op.state != ops_[order[i - 1]].state;
            const uint8_t depth = draws[order[i]].depth_state;
            const char* depth_text = depth == DepthState::tested    ? "depth-tested "
                                     : depth == DepthState::writing ? "depth-writing "
                                                                    : "";
            text += print_line(keys[i],
                               " " + std::string(depth_text) + name + " r=" + letters(uint8_t(mask)) +
                                   " w=" + letters(uint8_t(mask >> 8)) + " " +
                                   format_pairs({double(op.bounds.x), double(op.bounds.y), double(op.bounds.width),
                                                 double(op.bounds.height)}),
                               change);
        }
        std::fputs(text.c_str(), stderr);
    };
    // The partition draws each opaque draw ahead of the draws before it, which it hides by
    // lying deeper: it needs every draw of the flush inside the depth range, where each
    // later draw lies deeper.
    const bool partition = depth_ && !ops_.empty() && ops_.back().depth < 1.0f;
    std::vector<int32_t> keys;
    PartitionedOrder partitioned;
    std::vector<uint32_t> order = schedule_draws(draws, scheduling, partition, &keys, &partitioned);
    if (verbosity >= 2) {
        if (!partitioned.order.empty()) {
            print("after depth partition", partitioned.order, partitioned.keys, false);
        } else {
            std::vector<uint32_t> recorded(ops_.size());
            std::vector<int32_t> recorded_keys(ops_.size());
            for (uint32_t i = 0; i < recorded.size(); ++i) recorded_keys[i] = int32_t(recorded[i] = i);
            print("before scheduling", recorded, recorded_keys, false);
        }
    }
    // A run of equal state begins at the first draw, and wherever the key or the state word
    // changes.
    for (size_t i = 0; i < order.size(); ++i) {
        Op& op = ops_[order[i]];
        const bool change = i == 0 || keys[i] != keys[i - 1] || op.state != ops_[order[i - 1]].state;
        op.flags = uint8_t((op.flags & ~state_change) | (change ? state_change : 0));
    }
    if (verbosity >= 1) print(verbosity == 1 ? "render pass" : "after scheduling", order, keys, true);
    depths_.resize(flushed_ + ops_.size());
    for (size_t i = 0; i < ops_.size(); ++i) {
        ops_[i].depth_state = draws[i].depth_state;
        if (draws[i].moved) ops_[i].flags |= depth_partition_moved;
        depths_[flushed_ + i] = {draws[i].depth_state, ops_[i].flags};
    }
    return order;
}

void Pass::draw_indexed_primitives(RenderState state, const Bounds& draw_bounds, PrimitiveType primitive,
                                   const IndexRegion& indices, uint32_t indices_per_instance, uint32_t instances) {
    if (ended_) precondition_failure("a draw into an ended pass");
    Bounds limited = draw_bounds;
    limited.intersect(bounds);
    if (limited.width <= 0 || limited.height <= 0 || instances == 0) return;
    const uint32_t count = indices_per_instance ? indices_per_instance : indices.count;
    if (count == 0) return;
    Op op{state,
          limited,
          primitive,
          indices,
          count,
          instances,
          {parameters, segments, extra, fill_globals, gradient, custom_globals, custom_args, custom_arrays},
          {textures[0], textures[1], textures[2]},
          stencil_mode,
          stencil_reference,
          0,
          depth_state,
          draw_depth};
    if (state_program(state) == Program::accumulator_custom || state_program(state) == Program::custom_effect) {
        const uint32_t index = uint32_t(state >> custom_function_shift);
        const auto& functions = frame().functions();
        op.function = index < functions.size() ? index + 1 : 0;
    }
    // A full queue of draws is handed over, and the pass goes on with the next.
    if (ops_.size() >= flush_limit) flush(false);
    ops_.push_back(op);
    // Each draw sits just above the one before.
    draw_depth += 1.0f / 65536;
}

void Pass::end() {
    if (ended_) return;
    ended_ = true;
    flush(true);
}

void Pass::flush_draws() {
    if (!ended_) flush(false, true);
}

// What one flush of a pass encodes, taken on the pass's thread: the draws in their
// scheduled order with the resources their identifiers name now, the targets' actions and
// the built-in resources. The encoding may run later on the device's encoder queue, when
// the pass and the frame's lists may have moved on.
struct Pass::Encoding {
    Frame* frame;
    Device* device;
    Target* target;
    Target* coverage;
    Target* stencil;
    Target* depth;
    Target* layer;
    struct Resolved {
        const Function* function = nullptr;
        VkBuffer index_buffer = VK_NULL_HANDLE;
        VkDescriptorBufferInfo buffers[8]{};
        const Image* images[3]{};
        bool reads_coverage = false;
        // The colour or layer target the draw reads at its pixel, if any.
        Target* reads_target = nullptr;
    };
    std::vector<Op> ops;
    std::vector<Resolved> resolved;
    std::optional<std::array<float, 4>> clear;
    VkAttachmentLoadOp color_load, coverage_load, stencil_load, depth_load, layer_load;
    bool final, keep_all;
    size_t last_copy;
    uint32_t tick;
    ColorSpace color_space;
    EncoderInfo info;
    const Image *noise = nullptr, *distance = nullptr, *clear_image = nullptr;
    SharedBuffer* tables = nullptr;
    std::shared_ptr<std::atomic<size_t>> encoded;
};

void Pass::flush(bool final, bool begin) {
    Device& device = vk_frame_.vulkan();
    if (!vk_frame_.commands()) {
        ops_.clear();
        return;
    }
    // Nothing to draw: only a pass that never began still clears or loads its targets.
    if (ops_.empty() && (begun_ || (!final && !begin))) return;
    // A pass of many draws hands them over before it ends; from then on its frame records
    // on the encoder queue, so that the pass's thread goes on recording meanwhile.
    if (!final && ops_.size() >= flush_limit) vk_frame_.encode_asynchronously();

    auto e = std::make_shared<Encoding>();
    e->frame = &vk_frame_;
    e->device = &device;
    e->target = &target_;
    e->coverage = coverage_;
    e->stencil = stencil_;
    e->depth = depth_;
    e->layer = layer_;
    e->final = final;
    e->tick = frame().tick();
    e->color_space = color_space;
    e->encoded = encoded_;
    e->keep_all = device.debug_errors() & Device::draw_per_encoder;
    // Encoders are labelled by the pass's kind.
    static constexpr const char* kind_labels[] = {"root-layer",       "packed-layer",
                                                  "filter-layer",     "packed-filters",
                                                  "resolve",          "working-color",
                                                  "color-convert",    "copy-shared-surface",
                                                  "downsample-image", "variable-blur"};
    e->info.label = kind < std::size(kind_labels) ? kind_labels[kind] : kind_labels[0];
    char signpost[128];
    std::snprintf(signpost, sizeof signpost, "Render.%u %ux%u %x %x D%d S%d F%d", kind, target_.width(),
                  target_.height(), unsigned(target_.image().vk_format()), unsigned(color_space.value), depth_ ? 1 : 0,
                  stencil_ ? 1 : 0, final ? 1 : 0);
    e->info.signposts.push_back(signpost);

    // Draws that cannot see each other's work are reordered so that equal states meet.
    const std::vector<uint32_t> order = schedule();
    e->ops.reserve(ops_.size());
    for (uint32_t index : order) {
        e->ops.push_back(ops_[index]);
        order_.push_back(uint32_t(flushed_ + index));
    }
    flushed_ += ops_.size();
    ops_.clear();

    // The paints through the path's coverage, and the paints, masks and effects multiplied
    // by the clip mask, read the coverage target at their pixels.
    auto reads_coverage = [&](const Op& op) {
        const uint8_t program = state_program(op.state);
        const bool clipped = op.state & fill_flag_bit;
        const bool clipped_reader = program == Program::alpha_effect || program == Program::custom_effect ||
                                    (program >= Program::primitive_color && program <= Program::primitive_custom) ||
                                    (program >= Program::mask_color && program <= Program::mask_image);
        return coverage_ && ((program >= Program::accumulator_coverage && program <= Program::accumulator_custom &&
                              (((op.state >> 6) & 1023) != 0 || clipped)) ||
                             (clipped_reader && clipped));
    };
    // Entering a layer reads the colour target and leaving it reads the layer target.
    auto reads_target = [&](const Op& op) -> Target* {
        if (!layer_ || state_program(op.state) != Program::spill) return nullptr;
        return state_fill(op.state) & SpillFill::entering ? &target_ : layer_;
    };
    // What the draws read of the coverage and stencil targets: a transient target nothing
    // reads need not be cleared first.
    const auto& traits = device.state_traits();
    uint8_t read_resources = 0;
    constexpr uint8_t reads_depth = 32;
    e->last_copy = SIZE_MAX;
    e->resolved.resize(e->ops.size());
    bool run_copied = false, run_target_copied = false;
    const auto& functions = frame().functions();
    for (size_t i = 0; i < e->ops.size(); ++i) {
        const Op& op = e->ops[i];
        read_resources |= traits.render_mask ? uint8_t(traits.render_mask(op.state, op.stencil_mode)) : uint8_t(0xff);
        if (op.depth_state != DepthState::none) read_resources |= reads_depth;
        Encoding::Resolved& r = e->resolved[i];
        r.reads_coverage = reads_coverage(op);
        // The first read of the coverage in each run of equal state ends the rendering for
        // a copy, after which it resumes.
        r.reads_target = reads_target(op);
        if (op.flags & state_change) run_copied = run_target_copied = false;
        if (r.reads_coverage && !run_copied) {
            e->last_copy = i;
            run_copied = true;
        }
        if (r.reads_target && !run_target_copied) {
            e->last_copy = i;
            run_target_copied = true;
        }
        r.function = op.function && op.function <= functions.size() ? functions[op.function - 1] : nullptr;
        r.index_buffer = vk_frame_.buffer_handle(op.indices.buffer);
        for (uint32_t slot = 0; slot < 8; ++slot) {
            const Binding& b = op.buffers[slot];
            const VkBuffer handle = vk_frame_.buffer_handle(b.buffer);
            // A binding past its buffer's end reads nothing rather than memory it does
            // not own.
            const Buffer* bound = vk_frame_.buffer(b.buffer);
            if (handle && uint64_t(b.offset) + b.size <= bound->length() && b.offset < bound->length())
                r.buffers[slot] = {handle, b.offset, b.size ? VkDeviceSize(b.size) : VK_WHOLE_SIZE};
            else r.buffers[slot] = {device.empty_buffer()->handle(), 0, VK_WHOLE_SIZE};
        }
        for (uint32_t k = 0; k < 3; ++k) r.images[k] = vk_frame_.image_of(op.textures[k].texture);
    }
    constexpr uint8_t reads_stencil = 1, reads_coverage_target = 8 | 16, reads_layer = 4;
    // Later flushes continue what the targets hold.
    e->color_load = begun_                            ? VK_ATTACHMENT_LOAD_OP_LOAD
                    : initial_ == InitialState::clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                    : initial_ == InitialState::load  ? VK_ATTACHMENT_LOAD_OP_LOAD
                                                      : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    auto extra_load = [&](const Target* extra, uint8_t reads) {
        return begun_                                                           ? VK_ATTACHMENT_LOAD_OP_LOAD
               : !extra->transient() || e->keep_all || (read_resources & reads) ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                                : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    };
    e->coverage_load = coverage_ ? extra_load(coverage_, reads_coverage_target) : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    e->stencil_load = stencil_ ? extra_load(stencil_, reads_stencil) : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    e->depth_load = depth_ ? extra_load(depth_, reads_depth) : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    // The layer starts transparent black. Only a pass that draws everything in this flush
    // and reads nothing of the layer may leave it as the memory held it: its draws write
    // what they write, and nothing reads the rest.
    e->layer_load = !layer_  ? VK_ATTACHMENT_LOAD_OP_DONT_CARE
                    : final  ? extra_load(layer_, reads_layer)
                    : begun_ ? VK_ATTACHMENT_LOAD_OP_LOAD
                             : VK_ATTACHMENT_LOAD_OP_CLEAR;
    e->clear = clear_;
    if (!begun_) {
        actions_[0].load = e->color_load;
        actions_[1].load = e->coverage_load;
        actions_[2].load = e->stencil_load;
        actions_[3].load = e->depth_load;
        actions_[4].load = e->layer_load;
    }
    if (final) {
        actions_[0].store = color_store(*e);
        if (coverage_) actions_[1].store = extra_store(*e, coverage_, e->ops.size());
        if (stencil_) actions_[2].store = extra_store(*e, stencil_, e->ops.size());
        if (depth_) actions_[3].store = extra_store(*e, depth_, e->ops.size());
        if (layer_) actions_[4].store = extra_store(*e, layer_, e->ops.size());
    }
    // The built-in resources every program may read, made at the first pass that draws.
    if (!e->ops.empty()) {
        e->noise = device.noise_texture();
        e->distance = device.distance_texture();
        e->tables = device.tables_buffer();
    }
    e->clear_image = device.builtin_image(&device.engine().clear_texture());
    begun_ = true;
    // Levels of textures this pass may sample are made before it draws.
    vk_frame_.will_render();
    vk_frame_.encode([e] { encode(*e); });
}

VkAttachmentStoreOp Pass::color_store(const Encoding& e) {
    return e.final && e.target->transient() && !e.keep_all ? VK_ATTACHMENT_STORE_OP_DONT_CARE
                                                           : VK_ATTACHMENT_STORE_OP_STORE;
}

VkAttachmentStoreOp Pass::extra_store(const Encoding& e, const Target* extra, size_t next) {
    // Until the flush's last copy of the coverage, and after any flush but the last, the
    // rendering ends to be resumed: what the targets hold is kept.
    return !e.final || !extra->transient() || e.keep_all || (e.last_copy != SIZE_MAX && e.last_copy >= next)
               ? VK_ATTACHMENT_STORE_OP_STORE
               : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

// A paint through the coverage reads the coverage target at its pixel while the pass draws
// into it, as entering and leaving a layer read the colour and the layer target. Vulkan
// leaves a sampled read of an attachment being rendered to undefined, so the encoder stops
// rendering, copies the draw's rectangle of the target into a texture the draw samples, and
// resumes with what the targets hold. The copy stays good for later readers inside it until
// any draw may have written the target.
class Pass::Encoder {
public:
    explicit Encoder(Encoding& e)
        : e_(e), frame_(*e.frame), device_(*e.device), target_(*e.target), commands_(frame_.commands()),
          image_(target_.image()),
          // The pipelines, samplers and built-in textures bound below stay while they are
          // encoded: a collection that frames start runs on the device's queue meanwhile.
          device_lock_(device_.lock()) {
        coverage_copy_.source = e.coverage;
        color_copy_.source = &target_;
        layer_copy_.source = e.layer;
    }

    void encode() {
        begin_rendering();
        set_pass_constants();
        for (size_t index = 0; index < e_.ops.size(); ++index)
            if (!draw(index)) break;
        end_rendering();
    }

private:
    struct Copy {
        Target* source = nullptr;
        Image* image = nullptr;
        Bounds copied{0, 0, 0, 0};
    };

    Encoding& e_;
    Frame& frame_;
    Device& device_;
    Target& target_;
    VkCommandBuffer commands_;
    Image& image_;
    std::unique_lock<std::recursive_mutex> device_lock_;
    // The colour, coverage and layer targets at the places the pipelines give them; a
    // target the pass lacks has no view there, and nothing is written to it.
    VkRenderingAttachmentInfo attachments_[3]{};
    VkRenderingAttachmentInfo stencil_{}, depth_{};
    VkRenderingInfo rendering_{};
    VkAttachmentStoreOp final_color_store_ = VK_ATTACHMENT_STORE_OP_STORE;
    uint32_t targets_ = 0;
    Copy coverage_copy_, color_copy_, layer_copy_;
    VkPipeline bound_ = VK_NULL_HANDLE;

    void begin_rendering();
    void set_pass_constants();
    // Encodes one draw; false when it cannot be drawn, which ends the encoding and fails
    // the frame: the draws of a pass keep their order, so nothing after it is drawn either.
    bool draw(size_t index);
    DrawPipeline pipeline_for(const Op& op, const Encoding::Resolved& resolved) const;
    void refuse(const Op& op, VkPipeline pipeline);
    bool copy_what_the_draw_reads(size_t index);
    bool copy_target(Copy& copy, const Bounds& area, size_t index);
    template <typename Reads>
    Bounds run_reads(size_t index, Reads reads) const;
    Copy& copy_of(const Target* source) {
        return source == e_.coverage ? coverage_copy_ : source == e_.layer ? layer_copy_ : color_copy_;
    }
    void bind_resources(const Op& op, const Encoding::Resolved& resolved);
    void set_tests(const Op& op);
    void end_rendering();
};

void Pass::encode(Encoding& e) { Encoder(e).encode(); }

void Pass::Encoder::begin_rendering() {
    transition(commands_, image_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    auto color = vk_info<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = image_.view();
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = e_.color_load;
    if (e_.clear) std::memcpy(color.clearValue.color.float32, e_.clear->data(), sizeof(float) * 4);
    // A rendering that ends for a copy must keep what the colour target holds.
    final_color_store_ = color_store(e_);
    color.storeOp = e_.last_copy != SIZE_MAX ? VK_ATTACHMENT_STORE_OP_STORE : final_color_store_;
    const auto no_attachment = vk_info<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachments_[0] = color;
    attachments_[1] = attachments_[2] = no_attachment;
    // A stencil-only pass, as the pipelines number it.
    targets_ = (e_.coverage ? PassTarget::coverage : 0) | (e_.layer ? PassTarget::layer : 0) |
               (e_.stencil ? 1u << PassTarget::depth_stencil_shift : 0) |
               (e_.depth ? 2u << PassTarget::depth_stencil_shift : 0);
    auto extra_attachment = [&](Target* extra, VkRenderingAttachmentInfo& attachment, VkAttachmentLoadOp load) {
        if (!extra) return;
        transition(commands_, extra->image(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        attachment.imageView = extra->image().view();
        attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.loadOp = load;
        attachment.storeOp = extra_store(e_, extra, 0);
    };
    extra_attachment(e_.coverage, attachments_[1], e_.coverage_load);
    extra_attachment(e_.layer, attachments_[2], e_.layer_load);
    rendering_ = vk_info<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering_.renderArea = {{0, 0}, {target_.width(), target_.height()}};
    rendering_.layerCount = 1;
    rendering_.colorAttachmentCount = e_.layer ? 3 : e_.coverage ? 2 : 1;
    rendering_.pColorAttachments = attachments_;
    // The stencil and the depth of one image, or the depth alone; both start at 0 (the
    // depth behind every draw).
    auto depth_stencil_attachment = [&](Target* target, VkAttachmentLoadOp load) {
        auto attachment = vk_info<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        if (!target) return attachment;
        transition(commands_, target->image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
        attachment.imageView = target->attachment_view();
        attachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.loadOp = load;
        attachment.storeOp = extra_store(e_, target, 0);
        attachment.clearValue.depthStencil = {0.0f, 0};
        return attachment;
    };
    stencil_ = depth_stencil_attachment(e_.stencil, e_.stencil_load);
    depth_ = depth_stencil_attachment(e_.depth, e_.depth_load);
    if (e_.stencil) rendering_.pStencilAttachment = &stencil_;
    if (e_.depth) rendering_.pDepthAttachment = &depth_;
    vkCmdBeginRendering(commands_, &rendering_);
    // Rendering resumed after a copy continues what the targets hold.
    for (VkRenderingAttachmentInfo& attachment : attachments_) attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    stencil_.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth_.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
}

void Pass::Encoder::set_pass_constants() {
    VkViewport viewport{0, 0, float(target_.width()), float(target_.height()), 0, 1};
    vkCmdSetViewport(commands_, 0, 1, &viewport);
    const struct {
        float size[2];
        float tick;
        uint32_t color_space;
    } constants{{float(target_.width()), float(target_.height())}, float(e_.tick), e_.color_space.value};
    vkCmdPushConstants(commands_, device_.pipeline_layout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                       0, sizeof constants, &constants);
}

bool Pass::Encoder::draw(size_t index) {
    const Op& op = e_.ops[index];
    const Encoding::Resolved& resolved = e_.resolved[index];
    const DrawPipeline drawn = pipeline_for(op, resolved);
    const VkPipeline pipeline = drawn.pipeline;
    if (!pipeline || !resolved.index_buffer) {
        refuse(op, pipeline);
        return false;
    }
    if (!copy_what_the_draw_reads(index)) {
        e_.info.error_state = 1;
        frame_.fail();
        return false;
    }
    if (pipeline != bound_) {
        vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        bound_ = pipeline;
    }
    // A family's generic pipeline reads the state's variant values after the pass constants.
    if (drawn.generic)
        vkCmdPushConstants(commands_, device_.pipeline_layout(),
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, variant_values_offset,
                           sizeof drawn.values, drawn.values.data());
    bind_resources(op, resolved);
    set_tests(op);
    const VkRect2D scissor{{op.bounds.x, op.bounds.y}, {uint32_t(op.bounds.width), uint32_t(op.bounds.height)}};
    vkCmdSetScissor(commands_, 0, 1, &scissor);
    vkCmdBindIndexBuffer(commands_, resolved.index_buffer, 0, VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexed(commands_, op.count, op.instances, op.indices.offset / 2, 0, 0);
    ++*e_.encoded;
    // A draw of another run may read what this one wrote of the coverage; the draws of
    // one run do not.
    if (index + 1 == e_.ops.size() || (e_.ops[index + 1].flags & state_change))
        for (Copy* copy : {&coverage_copy_, &color_copy_, &layer_copy_}) copy->copied = Bounds(0, 0, 0, 0);
    return true;
}

DrawPipeline Pass::Encoder::pipeline_for(const Op& op, const Encoding::Resolved& resolved) const {
    const bool depth_refused = op.depth_state > DepthState::writing || (op.depth_state && !e_.depth);
    if ((op.stencil_mode != StencilMode::none && !e_.stencil) || op.stencil_mode >= StencilMode::count ||
        depth_refused || !e_.noise || !e_.distance || !e_.tables)
        return {};
    const Function* function = resolved.function;
    const auto& functions = device_.function_source();
    // A custom program is the function's, whatever its index in this frame.
    const RenderState state = function ? op.state & ((RenderState(1) << custom_function_shift) - 1) : op.state;
    const PipelineKey key{state, function && functions.key ? functions.key(*function) : 0, topology_of(op.primitive),
                          image_.vk_format(), targets_};
    const uint32_t targets = targets_;
    Device& device = device_;
    StatePrograms programs;
    programs.own = [&]() -> std::optional<ProgramSource> {
        return program_source(op.state, function, device, targets);
    };
    if (!function) {
        programs.variant = [&] { return generic_variant(op.state, targets); };
        programs.generic = [&](RenderState family) { return generic_program_source(family, targets); };
    }
    return device_.render_pipeline_state(key, programs, frame_.number(), e_.tick);
}

void Pass::Encoder::refuse(const Op& op, VkPipeline pipeline) {
    const bool depth_refused = op.depth_state > DepthState::writing || (op.depth_state && !e_.depth);
    if (op.stencil_mode != StencilMode::none && (!e_.stencil || op.stencil_mode >= StencilMode::count))
        device_.report({DeviceError::unsupported, "stencil draws need a stencil attachment this pass lacks"});
    else if (depth_refused)
        device_.report({DeviceError::unsupported, "depth-tested draws need a depth attachment this pass lacks"});
    else if (pipeline)
        device_.report({DeviceError::invalid_request, "a draw's index region is in no buffer of the frame"});
    e_.info.error_state = 1;
    frame_.fail();
}

bool Pass::Encoder::copy_what_the_draw_reads(size_t index) {
    const Op& op = e_.ops[index];
    const Encoding::Resolved& resolved = e_.resolved[index];
    auto inside = [](const Bounds& inner, const Bounds& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    };
    if (resolved.reads_coverage && !inside(op.bounds, coverage_copy_.copied) &&
        !copy_target(coverage_copy_, run_reads(index, [](const Encoding::Resolved& r) { return r.reads_coverage; }),
                     index))
        return false;
    Target* const target_read = resolved.reads_target;
    if (target_read && !inside(op.bounds, copy_of(target_read).copied) &&
        !copy_target(copy_of(target_read),
                     run_reads(index,
                               [target_read](const Encoding::Resolved& r) { return r.reads_target == target_read; }),
                     index))
        return false;
    return true;
}

bool Pass::Encoder::copy_target(Copy& copy, const Bounds& area, size_t index) {
    Image& source = copy.source->image();
    if (!copy.image) {
        copy.image =
            frame_.keep(device_.make_image(target_.width(), target_.height(), source.vk_format(), source.format,
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT));
        if (!copy.image) return false;
    }
    vkCmdEndRendering(commands_);
    transition(commands_, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    transition(commands_, *copy.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffset = region.dstOffset = {area.x, area.y, 0};
    region.extent = {uint32_t(area.width), uint32_t(area.height), 1};
    vkCmdCopyImage(commands_, source.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy.image->handle(),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    transition(commands_, *copy.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    transition(commands_, source, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // What the colour target holds so far is loaded by the rendering that resumes; the
    // last rendering ends the targets as the pass wants them.
    memory_barrier(commands_);
    if (index == e_.last_copy) {
        attachments_[0].storeOp = final_color_store_;
        if (e_.coverage) attachments_[1].storeOp = extra_store(e_, e_.coverage, index + 1);
        if (e_.layer) attachments_[2].storeOp = extra_store(e_, e_.layer, index + 1);
        if (e_.stencil) stencil_.storeOp = extra_store(e_, e_.stencil, index + 1);
        if (e_.depth) depth_.storeOp = extra_store(e_, e_.depth, index + 1);
    }
    vkCmdBeginRendering(commands_, &rendering_);
    copy.copied = area;
    return true;
}

// What the draw and the rest of its run read of a target: the draws of one run do not write
// what another of them reads, so one copy serves them all.
template <typename Reads>
Bounds Pass::Encoder::run_reads(size_t index, Reads reads) const {
    Bounds area = e_.ops[index].bounds;
    for (size_t next = index + 1; next < e_.ops.size() && !(e_.ops[next].flags & state_change); ++next) {
        if (!reads(e_.resolved[next])) continue;
        const Bounds& b = e_.ops[next].bounds;
        const int32_t x0 = std::min(area.x, b.x), y0 = std::min(area.y, b.y);
        const int32_t x1 = std::max(area.x + area.width, b.x + b.width);
        const int32_t y1 = std::max(area.y + area.height, b.y + b.height);
        area = Bounds(x0, y0, x1 - x0, y1 - y0);
    }
    return area;
}

void Pass::Encoder::bind_resources(const Op& op, const Encoding::Resolved& resolved) {
    const bool reads = resolved.reads_coverage;
    Target* const target_read = resolved.reads_target;
    VkDescriptorBufferInfo buffers[DescriptorBinding::count]{};
    VkDescriptorImageInfo images[DescriptorBinding::count]{};
    VkWriteDescriptorSet writes[DescriptorBinding::count]{};
    uint32_t count = 0;
    auto image_info = [&](const Image* texture, uint8_t sampler) {
        if (!texture) texture = e_.clear_image;
        return VkDescriptorImageInfo{device_.sampler(sampler), texture->view(),
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    };
    for (uint32_t slot = 0; slot < DescriptorBinding::count; ++slot) {
        if (inside_texture_array(slot)) continue;
        if (slot == DescriptorBinding::coverage && !reads) continue;
        if (slot == DescriptorBinding::target_copy && !target_read) continue;
        VkWriteDescriptorSet& write = writes[count++];
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstBinding = slot;
        write.descriptorCount = 1;
        if (slot < DescriptorBinding::textures || slot == DescriptorBinding::tables) {
            write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            write.pBufferInfo = &buffers[slot];
            buffers[slot] = slot == DescriptorBinding::tables
                                ? VkDescriptorBufferInfo{e_.tables->handle(), 0, VK_WHOLE_SIZE}
                                : resolved.buffers[slot];
            continue;
        }
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &images[slot];
        // The noise is fetched texel by texel, the distance lookup read between entries.
        constexpr uint8_t nearest_sampler = 1, linear_sampler = 2;
        if (slot == DescriptorBinding::coverage) {
            images[slot] = image_info(coverage_copy_.image, nearest_sampler);
        } else if (slot == DescriptorBinding::target_copy) {
            images[slot] = image_info(copy_of(target_read).image, nearest_sampler);
        } else if (slot == DescriptorBinding::noise) {
            images[slot] = image_info(e_.noise, nearest_sampler);
        } else if (slot == DescriptorBinding::distance) {
            images[slot] = image_info(e_.distance, linear_sampler);
        } else {
            // The three texture slots, in the array's three elements.
            write.descriptorCount = texture_slot_count;
            for (uint32_t k = 0; k < texture_slot_count; ++k)
                images[slot + k] = image_info(resolved.images[k], op.textures[k].sampler);
        }
    }
    device_.push_descriptors(commands_, count, writes);
}

void Pass::Encoder::set_tests(const Op& op) {
    if (e_.stencil) {
        const StencilOps mode = stencil_ops(op.stencil_mode);
        constexpr VkStencilFaceFlags faces = VK_STENCIL_FACE_FRONT_AND_BACK;
        vkCmdSetStencilTestEnable(commands_, op.stencil_mode != StencilMode::none);
        vkCmdSetStencilOp(commands_, faces, VK_STENCIL_OP_KEEP, mode.pass, VK_STENCIL_OP_KEEP, mode.compare);
        vkCmdSetStencilCompareMask(commands_, faces, op.stencil_mode == StencilMode::first_bit_marks_second ? 1 : 0xff);
        vkCmdSetStencilWriteMask(commands_, faces, op.stencil_mode == StencilMode::first_bit_marks_second ? 2 : 0xff);
        vkCmdSetStencilReference(commands_, faces, op.stencil_reference);
    }
    if (e_.depth) {
        // The depth states: no test, greater or equal, greater or equal and written.
        vkCmdSetDepthTestEnable(commands_, VK_TRUE);
        vkCmdSetDepthCompareOp(commands_, op.depth_state == DepthState::none ? VK_COMPARE_OP_ALWAYS
                                                                             : VK_COMPARE_OP_GREATER_OR_EQUAL);
        vkCmdSetDepthWriteEnable(commands_, op.depth_state == DepthState::writing);
    }
}

void Pass::Encoder::end_rendering() {
    vkCmdEndRendering(commands_);
    // Fills sample what passes drew: the target is left readable by shaders.
    transition(commands_, image_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (e_.coverage) transition(commands_, e_.coverage->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (e_.layer) transition(commands_, e_.layer->image(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    frame_.add_encoder(std::move(e_.info));
}

} // namespace QX::Vulkan
