/*
 * Creates the Vulkan objects that hold data on the GPU and moves bytes in and out of them. Buffers
 * are mapped for the processor from the start, so they double as staging memory: replace writes
 * pixels into one and records a copy to the image, and read_pixels records the copy the other way.
 * The image paths meet in create_image, which gets its memory from allocate or from a heap and
 * leaves the image in no usable layout; transition must run before each kind of use, and it
 * records the current layout on the image. Built-in textures, tables and samplers are made on
 * first request under device_lock_ and kept, while the ring of per-frame buffers has pool_lock_.
 */
#include "gpu/vulkan/VulkanDevice.h"

#include "color/ShaderTables.h"
#include "gpu/BuiltinData.h"
#include "gpu/vulkan/VulkanResults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// The device's resources: memory, shared buffers, images and the memory they share by file
// descriptor, uploads and read-backs, the built-in textures and samplers. The pools of
// textures and heaps are in VulkanTextures.cpp.

namespace QX::Vulkan {

// Gives the bytes of one texel, from which make_texture, read_pixels and replace work out row and
// staging sizes. The default of 4 serves formats of four 8-bit channels, such as the
// B8G8R8A8_UNORM of the noise texture; a format of another size needs its own case, or copies
// would be sized wrongly.
uint32_t format_bytes(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8_UNORM: return 1;
    case VK_FORMAT_R16_SFLOAT: return 2;
    case VK_FORMAT_R16G16_SFLOAT: return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return 16;
    case VK_FORMAT_D32_SFLOAT: return 4;
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return 8;
    default: return 4;
    }
}

// ---- memory ----

bool Device::allocate(VkMemoryRequirements requirements, VkMemoryPropertyFlags flags, OwnedMemory& memory,
                      const std::string& what, const void* next) {
    // The type has to satisfy two sides at once: memoryTypeBits comes from the resource, flags
    // from what the caller means to do with the memory.
    const std::optional<uint32_t> type = capabilities_.memory_type(requirements.memoryTypeBits, flags);
    if (!type) {
        report({DeviceError::unsupported, what + ": no memory of the kind needed"});
        return false;
    }
    // A request beyond what one allocation or the whole heap can hold fails here rather
    // than in the driver.
    const uint64_t heap = capabilities_.heap_size(*type);
    // A max_allocation() of 0 switches the second test off, leaving the heap's size as the sole
    // limit.
    if (requirements.size > heap ||
        (capabilities_.max_allocation() && requirements.size > capabilities_.max_allocation())) {
        report(result_error(VK_ERROR_OUT_OF_DEVICE_MEMORY, what));
        return false;
    }
    // The next pointer becomes the pNext chain of the allocation, which is how create_image passes
    // its dedicated, export and import structures through.
    auto info = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, next);
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = *type;
    VkDeviceMemory handle;
    if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, what));
        return false;
    }
    // The caller's memory is assigned only once the driver has succeeded, so a false return leaves
    // it as it was.
    memory = OwnedMemory(device_, handle);
    return true;
}

// Makes a buffer, gives it memory and maps it, in the order Vulkan demands: the requirements can
// be asked only of an existing buffer, and memory must be bound before the GPU uses it. Each
// handle moves into the SharedBuffer as soon as it exists, so the early returns after that drop it
// along with the object.
std::unique_ptr<SharedBuffer> Device::make_shared_buffer(uint64_t size, const char* label) {
    const std::string what = "unable to create buffer: " + std::to_string(size) + " bytes (" + label + ")";
    if (is_lost()) {
        report({DeviceError::device_lost, what + ": the device was lost"});
        return nullptr;
    }
    // Vulkan has no empty buffers, so a size of 0 is turned away here too.
    if (size == 0 || size > capabilities_.max_buffer()) {
        report({DeviceError::out_of_memory, what + ": larger than a buffer may be"});
        return nullptr;
    }
    auto buffer = std::unique_ptr<SharedBuffer>(new SharedBuffer());
    auto info = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    // One set of usages fits all callers: shader tables, indices, and staging for copies in either
    // direction.
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer handle;
    if (VkResult r = vkCreateBuffer(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    buffer->buffer_ = OwnedBuffer(device_, handle);
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, handle, &requirements);
    // Coherent memory lets the processor write through the mapping with a plain memcpy and no
    // flush, which replace and tables_buffer rely on.
    if (!allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                  buffer->memory_, what))
        return nullptr;
    if (VkResult r = vkBindBufferMemory(device_, handle, buffer->memory_.get(), 0); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    void* mapped = nullptr;
    // The mapping is kept for as long as the memory lives; contents() can therefore be used
    // without mapping again.
    if (VkResult r = vkMapMemory(device_, buffer->memory_.get(), 0, VK_WHOLE_SIZE, 0, &mapped); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    buffer->mapped_ = static_cast<uint8_t*>(mapped);
    buffer->size_ = size;
    return buffer;
}

std::unique_ptr<Image> Device::make_image(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                          VkImageUsageFlags usage) {
    return create_image({width, height, format, pixel_format, 1, usage, TextureUsage::sampled, nullptr});
}

// Runs the fixed sequence of image, requirements, memory, binding and view. Memory comes from one
// of three places: a heap, an allocation shared by descriptor, or a private allocation. A null
// result has been reported, except when the image does not fit the heap it was meant for.
std::unique_ptr<Image> Device::create_image(const ImageSpec& spec) {
    const std::string what = "unable to create texture: [" + std::to_string(spec.width) + ", " +
                             std::to_string(spec.height) + ", " + std::to_string(spec.pixel_format) + "]";
    if (is_lost()) {
        report({DeviceError::device_lost, what + ": the device was lost"});
        return nullptr;
    }
    const uint32_t limit = max_texture_size_;
    if (spec.width < 1 || spec.height < 1 || spec.width > limit || spec.height > limit) {
        report({DeviceError::invalid_request, what + ": no texture of that size"});
        return nullptr;
    }
    const bool depth = spec.format == VK_FORMAT_D32_SFLOAT || spec.format == VK_FORMAT_D32_SFLOAT_S8_UINT;
    // A texture's view is also what passes draw into, and an attachment reads its channels
    // as they are stored: only textures that are read alone are swizzled where they are made.
    const PixelSwizzle swizzle = compose_swizzles(spec.swizzle, 0);
    // A swizzle of 0 means the channels are left in place, so it is accepted for any usage,
    // including depth.
    if (swizzle != 0 &&
        (depth || (spec.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)))) {
        report({DeviceError::invalid_request, what + ": a texture that is drawn into cannot be swizzled"});
        return nullptr;
    }
    const VkImageAspectFlags aspect = spec.format == VK_FORMAT_D32_SFLOAT_S8_UINT
                                          ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                      : depth ? VK_IMAGE_ASPECT_DEPTH_BIT
                                              : VK_IMAGE_ASPECT_COLOR_BIT;
    auto image = std::unique_ptr<Image>(new Image());
    // Textures that views read in their transfer sibling's format say so when they are made.
    const VkFormat sibling = transfer_sibling(spec.format);
    const VkFormat formats[2] = {spec.format, sibling};
    auto list = vk_info<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
    list.viewFormatCount = 2;
    list.pViewFormats = formats;
    // A view in the sibling format is legal only if the image is created with the mutable flag.
    // The format list then promises the driver that no formats beyond these two will be used. When
    // views is false the list is not chained, so an undefined sibling in it does no harm.
    const bool views = sibling != VK_FORMAT_UNDEFINED &&
                       (spec.usage_class == TextureUsage::sampled || spec.usage_class == TextureUsage::render_target);
    const bool external = spec.shareable || spec.import;
    // An image that is both external and viewed in two formats needs both structures, so the list
    // hangs off external_info: create info, then external_info, then list.
    auto external_info = vk_info<VkExternalMemoryImageCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO,
                                                                  views ? static_cast<const void*>(&list) : nullptr);
    external_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    const void* image_next = external ? static_cast<const void*>(&external_info)
                             : views  ? static_cast<const void*>(&list)
                                      : nullptr;
    auto info = vk_info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO, image_next);
    if (views) info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = spec.format;
    info.extent = {spec.width, spec.height, 1};
    info.mipLevels = mip_levels(spec.width, spec.height, spec.levels);
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = spec.usage;
    // The image has no defined contents yet, and no command may sample or copy it in this layout;
    // a transition has to come first.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage handle;
    if (VkResult r = vkCreateImage(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    image->image_ = OwnedImage(device_, handle);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device_, handle, &requirements);
    if (spec.heap) {
        // Placed after what the heap holds; a heap whose memory does not suit the image, or
        // that is full, is not an error: the caller takes a texture from the pool instead.
        Heap& heap = *spec.heap;
        // Rounds the used size up to the image's alignment. With 5000 bytes used and an alignment
        // of 4096, (5000 + 4095) / 4096 is 2, so the image starts at 8192; if it needs 65536
        // bytes, used_ becomes 73728.
        const uint64_t offset =
            (heap.used_ + requirements.alignment - 1) / requirements.alignment * requirements.alignment;
        // Bit n of memoryTypeBits says that memory type n will do: a heap of type 2 passes when
        // the bits are 0b0101, since 1 << 2 is 0b0100.
        if (!(requirements.memoryTypeBits & (1u << heap.memory_type_)) || offset + requirements.size > heap.size_)
            return nullptr;
        if (VkResult r = vkBindImageMemory(device_, handle, heap.memory_.get(), offset); r != VK_SUCCESS) {
            report(result_error(r, what));
            return nullptr;
        }
        // Advanced only after the binding worked, so a failed image takes no room. The image's own
        // memory_ stays unset here because the heap owns the memory, which must outlast the
        // image's use.
        heap.used_ = offset + requirements.size;
    } else if (external) {
        // Shared memory holds this image alone; an import takes the exporter's whole
        // allocation, which must hold at least what the image needs.
        auto dedicated = vk_info<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
        dedicated.image = handle;
        auto exported = vk_info<VkExportMemoryAllocateInfo>(VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, &dedicated);
        exported.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        // Both structures point to the same dedicated one, but a single one of them reaches
        // allocate: imported when there is memory to import, exported otherwise.
        auto imported = vk_info<VkImportMemoryFdInfoKHR>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR, &dedicated);
        imported.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
        if (spec.import) {
            if (spec.import->size < requirements.size) {
                report({DeviceError::invalid_request, what + ": the shared memory is smaller than the texture"});
                return nullptr;
            }
            // The driver takes over the descriptor it imports, and only when the import
            // works: it gets a copy, and the caller keeps (and closes) its own.
            imported.fd = ::fcntl(spec.import->fd, F_DUPFD_CLOEXEC, 0);
            if (imported.fd < 0) {
                report({DeviceError::invalid_request, what + ": the shared memory's descriptor is not open"});
                return nullptr;
            }
            // An import must state the size of the exporter's allocation, which may be more than
            // this image asks for, so the requirement is raised to it before allocate reads it.
            requirements.size = spec.import->size;
        }
        if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, image->memory_, what,
                      spec.import ? static_cast<const void*>(&imported) : static_cast<const void*>(&exported))) {
            // After a failed import the copy still belongs to this process. After a successful one
            // it is the driver's, so the failure paths further down must not close it.
            if (spec.import) ::close(imported.fd);
            return nullptr;
        }
        if (VkResult r = vkBindImageMemory(device_, handle, image->memory_.get(), 0); r != VK_SUCCESS) {
            report(result_error(r, what));
            return nullptr;
        }
        // Set for imports as well as for new shared images, so export_memory accepts both.
        image->shareable_ = true;
    } else {
        if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, image->memory_, what)) return nullptr;
        if (VkResult r = vkBindImageMemory(device_, handle, image->memory_.get(), 0); r != VK_SUCCESS) {
            report(result_error(r, what));
            return nullptr;
        }
    }
    auto view = vk_info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view.image = handle;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = spec.format;
    // Components left at zero are Vulkan's identity mapping, so the unswizzled case needs no
    // assignment.
    if (swizzle != 0) view.components = swizzle_components(swizzle);
    // Shaders sample the depth of a depth and stencil image.
    view.subresourceRange = {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT) : aspect, 0, info.mipLevels, 0, 1};
    VkImageView view_handle;
    if (VkResult r = vkCreateImageView(device_, &view, nullptr, &view_handle); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    image->view_ = OwnedImageView(device_, view_handle);
    image->vk_format_ = spec.format;
    image->levels_ = info.mipLevels;
    image->usage_ = spec.usage_class;
    image->swizzle_ = swizzle;
    // This is the size of the memory behind the image rather than of its texels. For an import it
    // is the exporter's whole allocation, and export_memory hands it on as the size the next
    // importer must state.
    image->byte_size_ = requirements.size;
    image->width = spec.width;
    image->height = spec.height;
    image->format = spec.pixel_format;
    return image;
}

// Expects rows packed without padding: a 32 by 32 texture of 4-byte texels has rows of 128 bytes
// and needs 4096 bytes. Longer input is accepted and the rest ignored. If the upload fails the new
// image is dropped, so the caller never sees one without contents.
std::unique_ptr<Image> Device::make_texture(uint32_t width, uint32_t height, VkFormat format, PixelFormat pixel_format,
                                            std::span<const uint8_t> pixels, std::optional<ColorSpace> color_space) {
    const uint32_t row = width * format_bytes(format);
    if (pixels.size() < uint64_t(row) * height) {
        report({DeviceError::invalid_request, "texture contents shorter than the texture"});
        return nullptr;
    }
    auto image =
        make_image(width, height, format, pixel_format, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    if (!image || !upload(*image, pixels, row)) return nullptr;
    image->color_space = color_space;
    return image;
}

// ---- memory shared by file descriptor ----

namespace {
// What a shared image is for: sampled, drawn into, and copied both ways.
constexpr VkImageUsageFlags shareable_usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                              VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
} // namespace

// Serves both making and importing, told apart by whether import is null. It owns the descriptor
// in import from the moment it is called and closes it on each way out: in refuse, or after
// create_image has made its own copy. The caller must not use or close that descriptor afterwards.
std::unique_ptr<Image> Device::create_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                      PixelFormat pixel_format, const SharedImageMemory* import) {
    const int fd = import ? import->fd : -1;
    auto refuse = [&](const std::string& why) -> std::unique_ptr<Image> {
        if (fd >= 0) ::close(fd);
        report({DeviceError::unsupported, "unable to share texture memory: " + why});
        return nullptr;
    };
    if (!shares_memory_) return refuse("the device does not share memory");
    // An opaque descriptor has meaning only for the same device and driver, so both identifiers
    // must match before Vulkan is given it.
    if (import && (fd < 0 || import->device_uuid != capabilities_.device_uuid() ||
                   import->driver_uuid != capabilities_.driver_uuid()))
        return refuse("the memory was made by another GPU or driver");
    if (!shares_format(format, import != nullptr))
        return refuse("format " + std::to_string(format) + " cannot be shared");
    // The render_target class matters beyond drawing: it makes create_image allow views in the
    // sibling format, and shares_format assumes exactly that.
    ImageSpec spec{width, height, format, pixel_format, 1, shareable_usage, TextureUsage::render_target, nullptr};
    spec.shareable = !import;
    spec.import = import;
    std::unique_ptr<Image> image = create_image(spec);
    // The driver imported a copy of the descriptor.
    if (fd >= 0) ::close(fd);
    return image;
}

bool Device::shares_format(VkFormat format, bool import) const {
    if (!shares_memory_) return false;
    // These flags have to agree with the ones create_image will set for a shared image, since
    // support is asked for one exact combination of format, usage and flags.
    const VkImageCreateFlags flags =
        transfer_sibling(format) != VK_FORMAT_UNDEFINED ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    return capabilities_.shares_format(format, shareable_usage, flags, import);
}

std::unique_ptr<Image> Device::make_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                    PixelFormat pixel_format) {
    return create_shareable_image(width, height, format, pixel_format, nullptr);
}

// Takes over the descriptor in memory, which is closed whether the import succeeds or fails.
std::unique_ptr<Image> Device::import_image(SharedImageMemory memory, uint32_t width, uint32_t height, VkFormat format,
                                            PixelFormat pixel_format) {
    return create_shareable_image(width, height, format, pixel_format, &memory);
}

// Each successful call yields a new descriptor, which the caller owns and has to close or pass on.
// An image that cannot be exported gives a default SharedImageMemory without a report.
SharedImageMemory Device::export_memory(const Image& image) {
    SharedImageMemory memory;
    if (!image.shareable_ || image.is_view() || !get_memory_fd_) return memory;
    auto info = vk_info<VkMemoryGetFdInfoKHR>(VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR);
    info.memory = image.memory_.get();
    info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    int fd = -1;
    if (VkResult r = get_memory_fd_(device_, &info, &fd); r != VK_SUCCESS) {
        report(result_error(r, "unable to export texture memory"));
        return memory;
    }
    memory.fd = fd;
    memory.size = image.byte_size_;
    memory.device_uuid = capabilities_.device_uuid();
    memory.driver_uuid = capabilities_.driver_uuid();
    return memory;
}

// Copies the first level into a staging buffer and returns its bytes in tightly packed rows; a 100
// by 50 image of 8-byte texels gives 40000 bytes. The image is left in the shader-read layout,
// whatever it was in before.
std::optional<std::vector<uint8_t>> Device::read_pixels(Image& image) {
    const uint32_t texel = format_bytes(image.vk_format());
    const uint64_t size = uint64_t(image.width) * image.height * texel;
    std::unique_ptr<SharedBuffer> staging = make_shared_buffer(size, "read-buffer");
    if (!staging) return std::nullopt;
    VkCommandBuffer commands = begin_commands();
    if (!commands) return std::nullopt;
    transition(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // A bufferRowLength left at 0 tells Vulkan that the rows are packed, which matches how size
    // was computed.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {image.width, image.height, 1};
    vkCmdCopyImageToBuffer(commands, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->handle(), 1, &copy);
    host_read_barrier(commands);
    transition(commands, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (!submit(commands, 0, 0, {})) return std::nullopt;
    // The buffer is read as soon as submit returns and is then destroyed, so this depends on
    // submit having waited for the copy to finish.
    return std::vector<uint8_t>(staging->contents(), staging->contents() + size);
}

bool Device::upload(Image& image, std::span<const uint8_t> pixels, uint32_t bytes_per_row) {
    return replace(image, 0, pixels, bytes_per_row);
}

bool Device::replace(Image& image, uint32_t level, std::span<const uint8_t> pixels, uint32_t bytes_per_row) {
    // The region is the level's own size: each level above the first halves the one below.
    const uint32_t width = std::max(1u, image.width >> level), height = std::max(1u, image.height >> level);
    const uint32_t texel = format_bytes(image.vk_format());
    // The last row may stop at its final texel. For 3 by 2 texels of 4 bytes with 16 bytes per
    // row, 16 + 12 = 28 bytes are enough, although two full rows would be 32. A row must also be a
    // whole number of texels, because Vulkan counts it in texels.
    if (level >= image.levels() || bytes_per_row % texel != 0 || bytes_per_row < width * texel ||
        pixels.size() < uint64_t(bytes_per_row) * (height - 1) + uint64_t(width) * texel) {
        report({DeviceError::invalid_request, "texture contents that do not cover level " + std::to_string(level)});
        return false;
    }
    const uint64_t size = uint64_t(bytes_per_row) * height;
    std::unique_ptr<SharedBuffer> staging = make_shared_buffer(size, "upload-buffer");
    if (!staging) return false;
    // The smaller size guards both ends: it does not read past input whose last row is short (28
    // of 32 bytes above), nor write past the staging buffer when the input is longer. Any
    // unwritten tail is row padding, which the copy skips.
    std::memcpy(staging->contents(), pixels.data(), std::min<uint64_t>(size, pixels.size()));
    VkCommandBuffer commands = begin_commands();
    if (!commands) return false;
    transition(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.bufferRowLength = bytes_per_row / texel;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commands, staging->handle(), image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(commands, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return submit(commands, 0, 0, {});
}

// Makes what earlier copy commands wrote visible to the processor. Coherent memory does not
// replace this barrier, and the barrier does not replace waiting for the commands to finish. It
// must be recorded after the copy, and it covers the copy stage alone, not shader writes.
void host_read_barrier(VkCommandBuffer commands) {
    auto host = vk_info<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
    host.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    auto dependency = vk_info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &host;
    vkCmdPipelineBarrier2(commands, &dependency);
}

void transition(VkCommandBuffer commands, Image& texture, VkImageLayout layout) {
    // The layout is kept on the storage image, so a texture and the views of it agree on one
    // value.
    Image& image = texture.storage();
    // Nothing is recorded when the layout already matches, so such a call does not order two uses
    // of the image against each other.
    if (image.layout == layout) return;
    auto b = vk_info<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    // The masks are deliberately wide: all earlier writes finish before any later access, so
    // callers need not say what came before or comes next.
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = image.layout;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image.handle();
    const VkFormat format = image.vk_format();
    // The barrier spans all levels because one layout is stored for the whole image. For a depth
    // and stencil format both aspects are named, as they change layout together.
    b.subresourceRange = {format == VK_FORMAT_D32_SFLOAT_S8_UINT
                              ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                          : format == VK_FORMAT_D32_SFLOAT ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                           : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                          0, VK_REMAINING_MIP_LEVELS, 0, 1};
    auto dependency = vk_info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(commands, &dependency);
    // Updated when the barrier is recorded, not when it runs, so command buffers must be submitted
    // in the order they were recorded for the stored layout to hold.
    image.layout = layout;
}

SharedBuffer* Device::alloc_shared_buffer(uint32_t frame, uint32_t tick) {
    std::lock_guard lock(pool_lock_);
    // The least recently handed out buffer comes back once the frame that used it completed.
    if (!shared_buffers_.empty() && int32_t(shared_buffers_.front()->frame - completed_frame()) <= 0) {
        // Moving the front to the back keeps the list in order of last use. The owning pointers
        // move but the buffers stay put, so pointers handed out earlier remain valid.
        std::rotate(shared_buffers_.begin(), shared_buffers_.begin() + 1, shared_buffers_.end());
        SharedBuffer* buffer = shared_buffers_.back().get();
        buffer->frame = frame;
        buffer->tick = tick;
        return buffer;
    }
    std::unique_ptr<SharedBuffer> buffer = make_shared_buffer(buffer_size_, "shared-buffer");
    if (!buffer) return nullptr;
    buffer->frame = frame;
    buffer->tick = tick;
    shared_buffers_.push_back(std::move(buffer));
    return shared_buffers_.back().get();
}

// ---- built-in resources ----

const Image* Device::noise_texture() {
    std::lock_guard lock(device_lock_);
    // A failed creation leaves noise_ null: this call returns null and the next one tries again.
    // The distance texture and the tables buffer behave the same way.
    if (!noise_) {
        const auto data = noise_data();
        noise_ = make_texture(32, 32, VK_FORMAT_B8G8R8A8_UNORM, 80, data, std::nullopt);
    }
    return noise_.get();
}

const Image* Device::distance_texture() {
    std::lock_guard lock(device_lock_);
    if (!distance_) {
        const auto values = distance_values();
        // The values go up as raw bytes: 16 by 16 texels of 2 bytes make 512.
        distance_ = make_texture(16, 16, VK_FORMAT_R16_SFLOAT, 25,
                                 std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes()),
                                 std::nullopt);
    }
    return distance_.get();
}

SharedBuffer* Device::tables_buffer() {
    std::lock_guard lock(device_lock_);
    // The sRGB curve both ways, as the processor's colour conversion reads it; a copy,
    // since Vulkan cannot place a buffer over memory it did not allocate without an
    // extension the drivers here lack.
    if (!tables_buffer_) {
        const Shader::Tables& tables = Shader::Tables::shared();
        // Stops the build if the size of the tables changes, since the struct is copied byte for
        // byte into a buffer that shaders read.
        static_assert(sizeof(Shader::Tables) == 16384);
        tables_buffer_ = make_shared_buffer(sizeof tables, "gamma-lut");
        if (tables_buffer_) std::memcpy(tables_buffer_->contents(), &tables, sizeof tables);
    }
    return tables_buffer_.get();
}

// Recognises the engine's two built-in textures by address, not by content; null means an ordinary
// texture that the caller must look up elsewhere.
const Image* Device::builtin_image(const QX::Texture* texture) {
    if (texture == &engine_.invalid_texture()) return invalid_.get();
    if (texture == &engine_.clear_texture()) return clear_.get();
    return nullptr;
}

// Returns the cached sampler for a state, creating it the first time. The device keeps ownership,
// so callers must not destroy the handle.
VkSampler Device::sampler(uint8_t sampler_state) {
    std::lock_guard lock(device_lock_);
    auto found = samplers_.find(sampler_state);
    if (found != samplers_.end()) return found->second.get();
    auto info = vk_info<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    // The device's sampler numbers: 1 nearest, 2 linear, 3 linear between mipmap levels;
    // the pixel-coordinate sampler, and 0 (no sampler), fetch the nearest texel.
    constexpr uint8_t linear_sampler = 2, mipmap_sampler = 3;
    const bool linear = sampler_state == linear_sampler || sampler_state == mipmap_sampler;
    info.magFilter = info.minFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = sampler_state == mipmap_sampler ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // A maxLod of 0 holds the other samplers to the first level even when the texture has more.
    info.maxLod = sampler_state == mipmap_sampler ? VK_LOD_CLAMP_NONE : 0;
    VkSampler handle;
    if (VkResult r = vkCreateSampler(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, "unable to create sampler"));
        // The failure is not stored in samplers_, so a later request for this state tries again.
        return VK_NULL_HANDLE;
    }
    return samplers_.emplace(sampler_state, OwnedSampler(device_, handle)).first->second.get();
}

} // namespace QX::Vulkan
