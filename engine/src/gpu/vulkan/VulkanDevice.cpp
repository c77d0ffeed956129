#include "gpu/vulkan/VulkanDevice.h"

#include "base/Config.h"
#include "base/DefaultDevice.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "base/Time.h"
#include "color/ShaderTables.h"
#include "gpu/BuiltinData.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/EncoderQueue.h"
#include "gpu/vulkan/PipelineParts.h"
#include "gpu/vulkan/VulkanSpirv.h"

#include <DKFoundation/RunLoopThread.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace QX::Vulkan {

namespace {

void log_fault(const std::string& text) { error_log().log(DKLogLevel::fault, text); }

const char* result_name(VkResult result) {
    switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
    case VK_ERROR_UNKNOWN: return "unknown error";
    default: return "error";
    }
}

std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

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

size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t v : {uint64_t(key.state), uint64_t(key.function), uint64_t(key.topology), uint64_t(key.format),
                       uint64_t(key.targets)}) {
        h ^= v;
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

// ---- the process's device ----

namespace {

struct SharedState {
    // Like the process's other devices it lives until the process ends: never destroyed, so
    // that no exit-time destructor races the driver's own teardown.
    Device* device = nullptr;
    std::string reason;
};

std::atomic<bool> shared_asked{false};

SharedState& shared_state() {
    static SharedState state = [] {
        shared_asked = true;
        SharedState s;
        const std::optional<DeviceKind> forced = forced_device_kind();
        if (forced == DeviceKind::cpu) {
            s.reason = "the switch QX_DEVICE asks for the CPU device";
            return s;
        }
        s.device = Device::make(s.reason).release();
        if (!s.device && forced == DeviceKind::vulkan)
            error_log().log(DKLogLevel::error, "QX_DEVICE asks for a Vulkan device, but none can be used: " + s.reason +
                                                   "; drawing stays on the CPU");
        return s;
    }();
    return state;
}

} // namespace

Device* Device::shared() { return shared_state().device; }

const std::string& Device::unavailable_reason() { return shared_state().reason; }

bool Device::shared_requested() { return shared_asked.load(); }

std::unique_ptr<Device> Device::make(std::string& reason) { return make(0, reason); }

std::unique_ptr<Device> Device::make(uint32_t index, std::string& reason) {
    std::unique_ptr<Device> device(new Device());
    if (!device->start(reason, index)) return nullptr;
    return device;
}

uint32_t Device::usable_count(std::string& reason) {
    Device probe;
    probe.start(reason, UINT32_MAX);
    return probe.usable_;
}

bool Device::start(std::string& reason, uint32_t index) {
    auto app = vk_info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "Vantrel";
    app.pEngineName = "Vantrel";
    app.apiVersion = VK_API_VERSION_1_3;
    auto info = vk_info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    if (VkResult r = vkCreateInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
        instance_ = VK_NULL_HANDLE;
        reason = std::string("no Vulkan instance: ") + result_name(r);
        return false;
    }
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    if (devices.empty()) {
        reason = "Vulkan lists no device";
        return false;
    }
    // A GPU of its own is preferred to one that runs on the processor.
    std::stable_sort(devices.begin(), devices.end(), [](VkPhysicalDevice a, VkPhysicalDevice b) {
        VkPhysicalDeviceProperties pa, pb;
        vkGetPhysicalDeviceProperties(a, &pa);
        vkGetPhysicalDeviceProperties(b, &pb);
        auto rank = [](VkPhysicalDeviceType t) { return t == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0; };
        return rank(pa.deviceType) < rank(pb.deviceType);
    });
    std::string refusals;
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(candidate, &props);
        auto refuse = [&](const std::string& why) {
            if (!refusals.empty()) refusals += "; ";
            refusals += std::string(props.deviceName) + ": " + why;
        };
        if (props.apiVersion < VK_API_VERSION_1_3) {
            refuse("not Vulkan 1.3");
            continue;
        }
        auto f13 = vk_info<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
        auto features = vk_info<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f13);
        vkGetPhysicalDeviceFeatures2(candidate, &features);
        if (!f13.dynamicRendering || !f13.synchronization2) {
            refuse("no dynamic rendering or synchronization2");
            continue;
        }
        uint32_t extension_count = 0;
        vkEnumerateDeviceExtensionProperties(candidate, nullptr, &extension_count, nullptr);
        std::vector<VkExtensionProperties> extensions(extension_count);
        vkEnumerateDeviceExtensionProperties(candidate, nullptr, &extension_count, extensions.data());
        const bool push = std::any_of(extensions.begin(), extensions.end(), [](const VkExtensionProperties& e) {
            return std::strcmp(e.extensionName, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME) == 0;
        });
        if (!push) {
            refuse("no push descriptors");
            continue;
        }
        uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, nullptr);
        std::vector<VkQueueFamilyProperties> families(family_count);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &family_count, families.data());
        const auto family = std::find_if(families.begin(), families.end(), [](const VkQueueFamilyProperties& f) {
            return (f.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
        });
        if (family == families.end()) {
            refuse("no graphics queue");
            continue;
        }
        // The usable GPUs are numbered in the order of preference; the one asked for is
        // opened.
        if (usable_++ != index) continue;
        physical_ = candidate;
        properties_ = props;
        queue_family_ = static_cast<uint32_t>(family - families.begin());
        index_ = index;
        break;
    }
    if (!physical_) {
        if (usable_ == 0) reason = "no usable Vulkan device (" + refusals + ")";
        else reason = "Vulkan lists " + std::to_string(usable_) + " usable devices, not " + std::to_string(index + 1);
        return false;
    }
    name_ = properties_.deviceName;
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if (memory_.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) memoryless_ = true;
    auto p13 = vk_info<VkPhysicalDeviceVulkan13Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES);
    auto m3 =
        vk_info<VkPhysicalDeviceMaintenance3Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES,
                                                        &p13);
    auto ids = vk_info<VkPhysicalDeviceIDProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, &m3);
    auto props2 = vk_info<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &ids);
    vkGetPhysicalDeviceProperties2(physical_, &props2);
    max_allocation_ = m3.maxMemoryAllocationSize;
    max_buffer_ = p13.maxBufferSize;
    // Frame regions are aligned as the spec of the shared buffers asks (256 bytes) and never
    // less than the device needs for storage buffer offsets.
    storage_alignment_ = std::max<uint64_t>(256, properties_.limits.minStorageBufferOffsetAlignment);
    std::copy(std::begin(ids.deviceUUID), std::end(ids.deviceUUID), device_uuid_.begin());
    std::copy(std::begin(ids.driverUUID), std::end(ids.driverUUID), driver_uuid_.begin());
    {
        // Memory shared by file descriptor is asked for only where the driver offers it;
        // without it surfaces copy their pixels.
        uint32_t count = 0;
        vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, nullptr);
        std::vector<VkExtensionProperties> offered(count);
        vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, offered.data());
        shares_memory_ = std::any_of(offered.begin(), offered.end(), [](const VkExtensionProperties& e) {
            return std::strcmp(e.extensionName, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME) == 0;
        });
    }

    const float priority = 1.0f;
    auto queue = vk_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = queue_family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    auto f13 = vk_info<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME};
    auto create = vk_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &f13);
    create.queueCreateInfoCount = 1;
    create.pQueueCreateInfos = &queue;
    create.enabledExtensionCount = shares_memory_ ? 2 : 1;
    create.ppEnabledExtensionNames = extensions;
    if (VkResult r = vkCreateDevice(physical_, &create, nullptr, &device_); r != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        reason = name_ + ": the device cannot be made: " + result_name(r);
        return false;
    }
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
    push_descriptor_set_ =
        reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
    if (shares_memory_) {
        get_memory_fd_ = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(device_, "vkGetMemoryFdKHR"));
        shares_memory_ = get_memory_fd_ != nullptr;
    }

    auto pool = vk_info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = queue_family_;
    VkCommandPool pool_handle;
    if (vkCreateCommandPool(device_, &pool, nullptr, &pool_handle) != VK_SUCCESS || !push_descriptor_set_) {
        reason = name_ + ": no command pool";
        return false;
    }
    command_pool_ = OwnedCommandPool(device_, pool_handle);
    if (!make_layout()) {
        reason = name_ + ": the pipeline layout cannot be made";
        return false;
    }
    buffer_size_ = static_cast<uint64_t>(debug_byte_size("QX_BUFFER_SIZE", 65536, 16384, 4194304));
    use_pipeline_cache_ = debug_bool("QX_USE_BINARY_ARCHIVE").value_or(true);
    use_heaps_ = debug_bool("QX_USE_HEAPS").value_or(false);
    debug_errors_ = uint8_t(debug_flags("QX_DEBUG_ERRORS", debug_error_flags()).value_or(0));
    // The switch QX_MAX_TEXTURE_SIZE (16384 unless set), never more than the GPU takes.
    max_texture_size_ = uint32_t(std::clamp<int64_t>(debug_int("QX_MAX_TEXTURE_SIZE").value_or(16384), 1,
                                                     properties_.limits.maxImageDimension2D));
    load_pipeline_cache();

    // The index lists every draw takes its regions from, in one buffer for the whole device,
    // and the buffer bound where a draw leaves a slot empty.
    const std::vector<uint16_t>& indices = engine_.indices();
    index_buffer_ = make_shared_buffer(indices.size() * sizeof(uint16_t), "index-buffer");
    empty_buffer_ = make_shared_buffer(256, "empty-buffer");
    if (!index_buffer_ || !empty_buffer_) {
        reason = name_ + ": the shared index buffer cannot be made";
        return false;
    }
    std::memcpy(index_buffer_->contents(), indices.data(), indices.size() * sizeof(uint16_t));
    std::memset(empty_buffer_->contents(), 0, 256);
    static constexpr uint8_t yellow[4] = {0, 255, 255, 255}, transparent[4] = {0, 0, 0, 0};
    invalid_ = make_texture(1, 1, VK_FORMAT_B8G8R8A8_UNORM, 80, yellow, ColorSpace(0x11));
    clear_ = make_texture(1, 1, VK_FORMAT_B8G8R8A8_UNORM, 80, transparent, ColorSpace(0x11));
    if (!invalid_ || !clear_) {
        reason = name_ + ": the built-in textures cannot be made";
        return false;
    }
    if (verbose_mode(verbose_device))
        std::fprintf(stderr, "QXDevice %p, vendor %s (Vulkan %u.%u)\n", static_cast<void*>(this), name_.c_str(),
                     VK_API_VERSION_MAJOR(properties_.apiVersion), VK_API_VERSION_MINOR(properties_.apiVersion));
    return true;
}

// What scheduled collections share with the device.
struct Device::Collection {
    std::mutex lock; // held while a collection prunes, and while the device goes
    Device* device = nullptr;
    bool scheduled = false;
    Scheduler scheduler;
    TickClock clock;
};

std::shared_ptr<Device::Collection> Device::make_collection() { return std::make_shared<Collection>(); }

std::shared_ptr<void> Device::hold_for_queued_work() {
    std::lock_guard lock(queued_work_.lock);
    ++queued_work_.holds;
    return std::shared_ptr<void>(this, [](void* device) {
        QueuedWork& work = static_cast<Device*>(device)->queued_work_;
        std::lock_guard lock(work.lock);
        if (--work.holds == 0) work.released.notify_all();
    });
}

Device::~Device() {
    {
        // Caches kept above this layer may own textures and pipelines of the device: they go
        // first, while the device can still destroy them and before its collection is
        // disarmed, as a shared surface group waits out the work it posted, which would
        // otherwise draw on the device or arm its collection again halfway through.
        std::vector<std::pair<uint32_t, CachePruner>> pruners;
        {
            std::lock_guard lock(pruner_lock_);
            pruners.swap(pruners_);
        }
        {
            // A collection running now prunes with copies of them: it finishes first, so the
            // last of each goes here, under no lock that the work they wait for may take.
            std::lock_guard lock(collection_->lock);
        }
        if (device_) vkDeviceWaitIdle(device_);
    }
    // What frames queued for encoding is recorded first.
    encoder_queue_.reset();
    {
        std::unique_lock lock(queued_work_.lock);
        queued_work_.released.wait(lock, [this] { return queued_work_.holds == 0; });
    }
    {
        // A collection already scheduled finds the device gone; one running finishes first.
        std::lock_guard lock(collection_->lock);
        collection_->device = nullptr;
    }
    queue_thread_.reset();
    if (device_) {
        vkDeviceWaitIdle(device_);
        save_pipeline_cache();
        pipelines_.clear();
        samplers_.clear();
        {
            // Textures let go of from here on are destroyed rather than recycled.
            std::lock_guard lock(pool_lock_);
            closing_ = true;
        }
        views_.clear();
        recycled_textures_.clear();
        recycled_heaps_.clear();
        shared_buffers_.clear();
        index_buffer_.reset();
        empty_buffer_.reset();
        tables_buffer_.reset();
        noise_.reset();
        invalid_.reset();
        clear_.reset();
        distance_.reset();
        pipeline_cache_.reset();
        layout_.reset();
        set_layout_.reset();
        command_pool_.reset();
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

bool Device::make_layout() {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (uint32_t b = 0; b < DescriptorBinding::count; ++b) {
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = b;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        const bool image = b == DescriptorBinding::textures || b == DescriptorBinding::noise ||
                           b == DescriptorBinding::distance || b == DescriptorBinding::coverage ||
                           b == DescriptorBinding::target_copy;
        binding.descriptorType = image ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        // The three texture slots are one array, as custom functions index them.
        if (b == DescriptorBinding::textures) binding.descriptorCount = texture_slot_count;
        if (inside_texture_array(b)) continue;
        bindings.push_back(binding);
    }
    auto set = vk_info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    set.bindingCount = static_cast<uint32_t>(bindings.size());
    set.pBindings = bindings.data();
    VkDescriptorSetLayout set_handle;
    if (vkCreateDescriptorSetLayout(device_, &set, nullptr, &set_handle) != VK_SUCCESS) return false;
    set_layout_ = OwnedSetLayout(device_, set_handle);
    // The pass size, the frame tick and the pass's colour space.
    VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    auto layout = vk_info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &set_handle;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &range;
    VkPipelineLayout layout_handle;
    if (vkCreatePipelineLayout(device_, &layout, nullptr, &layout_handle) != VK_SUCCESS) return false;
    layout_ = OwnedPipelineLayout(device_, layout_handle);
    return true;
}

// ---- memory ----

std::optional<uint32_t> Device::memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return std::nullopt;
}

DeviceError Device::result_error(VkResult result, const std::string& what) const {
    const int32_t code = result == VK_ERROR_DEVICE_LOST ? DeviceError::device_lost
                         : (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY)
                             ? DeviceError::out_of_memory
                             : DeviceError::unsupported;
    return {code, what + ": " + result_name(result)};
}

bool Device::allocate(VkMemoryRequirements requirements, VkMemoryPropertyFlags flags, OwnedMemory& memory,
                      const std::string& what, const void* next) {
    const std::optional<uint32_t> type = memory_type(requirements.memoryTypeBits, flags);
    if (!type) {
        report({DeviceError::unsupported, what + ": no memory of the kind needed"});
        return false;
    }
    // A request beyond what one allocation or the whole heap can hold fails here rather
    // than in the driver.
    const uint64_t heap = memory_.memoryHeaps[memory_.memoryTypes[*type].heapIndex].size;
    if (requirements.size > heap || (max_allocation_ && requirements.size > max_allocation_)) {
        report(result_error(VK_ERROR_OUT_OF_DEVICE_MEMORY, what));
        return false;
    }
    auto info = vk_info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, next);
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = *type;
    VkDeviceMemory handle;
    if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, what));
        return false;
    }
    memory = OwnedMemory(device_, handle);
    return true;
}

std::unique_ptr<SharedBuffer> Device::make_shared_buffer(uint64_t size, const char* label) {
    const std::string what = "unable to create buffer: " + std::to_string(size) + " bytes (" + label + ")";
    if (lost_) {
        report({DeviceError::device_lost, what + ": the device was lost"});
        return nullptr;
    }
    if (size == 0 || size > max_buffer_) {
        report({DeviceError::out_of_memory, what + ": larger than a buffer may be"});
        return nullptr;
    }
    auto buffer = std::unique_ptr<SharedBuffer>(new SharedBuffer());
    auto info = vk_info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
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
    if (!allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                  buffer->memory_, what))
        return nullptr;
    if (VkResult r = vkBindBufferMemory(device_, handle, buffer->memory_.get(), 0); r != VK_SUCCESS) {
        report(result_error(r, what));
        return nullptr;
    }
    void* mapped = nullptr;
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

std::unique_ptr<Image> Device::create_image(const ImageSpec& spec) {
    const std::string what = "unable to create texture: [" + std::to_string(spec.width) + ", " +
                             std::to_string(spec.height) + ", " + std::to_string(spec.pixel_format) + "]";
    if (lost_) {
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
    const bool views = sibling != VK_FORMAT_UNDEFINED &&
                       (spec.usage_class == TextureUsage::sampled || spec.usage_class == TextureUsage::render_target);
    const bool external = spec.shareable || spec.import;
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
        const uint64_t offset =
            (heap.used_ + requirements.alignment - 1) / requirements.alignment * requirements.alignment;
        if (!(requirements.memoryTypeBits & (1u << heap.memory_type_)) || offset + requirements.size > heap.size_)
            return nullptr;
        if (VkResult r = vkBindImageMemory(device_, handle, heap.memory_.get(), offset); r != VK_SUCCESS) {
            report(result_error(r, what));
            return nullptr;
        }
        heap.used_ = offset + requirements.size;
    } else if (external) {
        // Shared memory holds this image alone; an import takes the exporter's whole
        // allocation, which must hold at least what the image needs.
        auto dedicated = vk_info<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
        dedicated.image = handle;
        auto exported = vk_info<VkExportMemoryAllocateInfo>(VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, &dedicated);
        exported.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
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
            requirements.size = spec.import->size;
        }
        if (!allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, image->memory_, what,
                      spec.import ? static_cast<const void*>(&imported) : static_cast<const void*>(&exported))) {
            if (spec.import) ::close(imported.fd);
            return nullptr;
        }
        if (VkResult r = vkBindImageMemory(device_, handle, image->memory_.get(), 0); r != VK_SUCCESS) {
            report(result_error(r, what));
            return nullptr;
        }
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
    image->byte_size_ = requirements.size;
    image->width = spec.width;
    image->height = spec.height;
    image->format = spec.pixel_format;
    return image;
}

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

std::unique_ptr<Image> Device::create_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                      PixelFormat pixel_format, const SharedImageMemory* import) {
    const int fd = import ? import->fd : -1;
    auto refuse = [&](const std::string& why) -> std::unique_ptr<Image> {
        if (fd >= 0) ::close(fd);
        report({DeviceError::unsupported, "unable to share texture memory: " + why});
        return nullptr;
    };
    if (!shares_memory_) return refuse("the device does not share memory");
    if (import && (fd < 0 || import->device_uuid != device_uuid_ || import->driver_uuid != driver_uuid_))
        return refuse("the memory was made by another GPU or driver");
    if (!shares_format(format, import != nullptr))
        return refuse("format " + std::to_string(format) + " cannot be shared");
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
    // The driver says whether images of the format can live in memory it exports and imports.
    auto external_format =
        vk_info<VkPhysicalDeviceExternalImageFormatInfo>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO);
    external_format.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    auto format_info = vk_info<VkPhysicalDeviceImageFormatInfo2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2,
                                                                 &external_format);
    format_info.format = format;
    format_info.type = VK_IMAGE_TYPE_2D;
    format_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    format_info.usage = shareable_usage;
    if (transfer_sibling(format) != VK_FORMAT_UNDEFINED) format_info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    auto external_properties =
        vk_info<VkExternalImageFormatProperties>(VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES);
    auto properties =
        vk_info<VkImageFormatProperties2>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &external_properties);
    const VkExternalMemoryFeatureFlags needed = import ? VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT
                                                       : VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT;
    return vkGetPhysicalDeviceImageFormatProperties2(physical_, &format_info, &properties) == VK_SUCCESS &&
           (external_properties.externalMemoryProperties.externalMemoryFeatures & needed) != 0;
}

std::unique_ptr<Image> Device::make_shareable_image(uint32_t width, uint32_t height, VkFormat format,
                                                    PixelFormat pixel_format) {
    return create_shareable_image(width, height, format, pixel_format, nullptr);
}

std::unique_ptr<Image> Device::import_image(SharedImageMemory memory, uint32_t width, uint32_t height, VkFormat format,
                                            PixelFormat pixel_format) {
    return create_shareable_image(width, height, format, pixel_format, &memory);
}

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
    memory.device_uuid = device_uuid_;
    memory.driver_uuid = driver_uuid_;
    return memory;
}

std::optional<std::vector<uint8_t>> Device::read_pixels(Image& image) {
    const uint32_t texel = format_bytes(image.vk_format());
    const uint64_t size = uint64_t(image.width) * image.height * texel;
    std::unique_ptr<SharedBuffer> staging = make_shared_buffer(size, "read-buffer");
    if (!staging) return std::nullopt;
    VkCommandBuffer commands = begin_commands();
    if (!commands) return std::nullopt;
    transition(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {image.width, image.height, 1};
    vkCmdCopyImageToBuffer(commands, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->handle(), 1, &copy);
    host_read_barrier(commands);
    transition(commands, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (!submit(commands, 0, 0, {})) return std::nullopt;
    return std::vector<uint8_t>(staging->contents(), staging->contents() + size);
}

bool Device::upload(Image& image, std::span<const uint8_t> pixels, uint32_t bytes_per_row) {
    return replace(image, 0, pixels, bytes_per_row);
}

bool Device::replace(Image& image, uint32_t level, std::span<const uint8_t> pixels, uint32_t bytes_per_row) {
    // The region is the level's own size: each level above the first halves the one below.
    const uint32_t width = std::max(1u, image.width >> level), height = std::max(1u, image.height >> level);
    const uint32_t texel = format_bytes(image.vk_format());
    if (level >= image.levels() || bytes_per_row % texel != 0 || bytes_per_row < width * texel ||
        pixels.size() < uint64_t(bytes_per_row) * (height - 1) + uint64_t(width) * texel) {
        report({DeviceError::invalid_request, "texture contents that do not cover level " + std::to_string(level)});
        return false;
    }
    const uint64_t size = uint64_t(bytes_per_row) * height;
    std::unique_ptr<SharedBuffer> staging = make_shared_buffer(size, "upload-buffer");
    if (!staging) return false;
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
    Image& image = texture.storage();
    if (image.layout == layout) return;
    auto b = vk_info<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = image.layout;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image.handle();
    const VkFormat format = image.vk_format();
    b.subresourceRange = {format == VK_FORMAT_D32_SFLOAT_S8_UINT
                              ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                          : format == VK_FORMAT_D32_SFLOAT ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                           : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                          0, VK_REMAINING_MIP_LEVELS, 0, 1};
    auto dependency = vk_info<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &b;
    vkCmdPipelineBarrier2(commands, &dependency);
    image.layout = layout;
}

SharedBuffer* Device::alloc_shared_buffer(uint32_t frame, uint32_t tick) {
    std::lock_guard lock(pool_lock_);
    // The least recently handed out buffer comes back once the frame that used it completed.
    if (!shared_buffers_.empty() && int32_t(shared_buffers_.front()->frame - completed_frame_.load()) <= 0) {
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
        static_assert(sizeof(Shader::Tables) == 16384);
        tables_buffer_ = make_shared_buffer(sizeof tables, "gamma-lut");
        if (tables_buffer_) std::memcpy(tables_buffer_->contents(), &tables, sizeof tables);
    }
    return tables_buffer_.get();
}

const Image* Device::builtin_image(const QX::Texture* texture) {
    if (texture == &engine_.invalid_texture()) return invalid_.get();
    if (texture == &engine_.clear_texture()) return clear_.get();
    return nullptr;
}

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
    info.maxLod = sampler_state == mipmap_sampler ? VK_LOD_CLAMP_NONE : 0;
    VkSampler handle;
    if (VkResult r = vkCreateSampler(device_, &info, nullptr, &handle); r != VK_SUCCESS) {
        report(result_error(r, "unable to create sampler"));
        return VK_NULL_HANDLE;
    }
    return samplers_.emplace(sampler_state, OwnedSampler(device_, handle)).first->second.get();
}

// ---- shaders and pipelines ----

std::optional<std::vector<uint32_t>> Device::compile(std::string_view source, ShaderStage stage, std::string_view name,
                                                     DeviceError* error) {
    const std::string file(name);
    std::string message;
    std::optional<std::vector<uint32_t>> words = shader_compiler_.compile(source, stage, file, message);
    if (!words) {
        const DeviceError failure{DeviceError::shader_compile, "failed to compile " + file + ": " + message};
        if (error) *error = failure;
        report(failure);
    }
    return words;
}

VkPipeline Device::pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                            uint32_t tick) {
    std::lock_guard device_lock(device_lock_);
    if (auto found = pipelines_.find(key); found != pipelines_.end()) {
        found->second.tick = tick;
        return found->second.pipeline.get();
    }
    // A failure is remembered as an empty entry, so a broken program is not rebuilt per draw.
    PipelineEntry& entry = pipelines_[key];
    entry.tick = tick;
    const std::string label = "program " + hex(key.state) + (key.function ? "." + std::to_string(key.function) : "");
    const std::optional<ProgramSource> program = source();
    if (!program) {
        report({DeviceError::no_pipeline, "no program for the render state " + label});
        return VK_NULL_HANDLE;
    }
    // A program without fragment text draws into the stencil only. A fragment given as
    // SPIR-V is taken once it is checked, and refused with a report otherwise.
    const bool has_fragment = !program->fragment.empty() || program->fragment_spirv;
    std::string fragment_entry = "main";
    std::optional<std::vector<uint32_t>> fragment;
    if (program->fragment_spirv) {
        DeviceError refusal;
        std::optional<SpirvProgram> loaded = load_spirv_fragment(program->fragment_spirv->bytes,
                                                                 program->fragment_spirv->entry, shader_compiler_,
                                                                 refusal);
        if (!loaded) {
            report(refusal);
            return VK_NULL_HANDLE;
        }
        fragment = std::move(loaded->words);
        fragment_entry = loaded->entry;
    } else {
        fragment = has_fragment ? compile(program->fragment, ShaderStage::fragment, label + ".frag")
                                : std::optional<std::vector<uint32_t>>(std::vector<uint32_t>());
    }
    const auto vertex = compile(program->vertex, ShaderStage::vertex, label + ".vert");
    if (!vertex || !fragment) return VK_NULL_HANDLE;
    PipelineParts parts;
    if (!parts.make_stages(device_, *vertex, has_fragment ? &*fragment : nullptr, fragment_entry.c_str())) {
        report({DeviceError::no_pipeline, "the GPU refused the shaders of " + label});
        return VK_NULL_HANDLE;
    }
    parts.assembly.topology = key.topology;
    parts.assembly.primitiveRestartEnable = key.topology == VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP ||
                                            key.topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    TargetBlend targets;
    VkPipelineColorBlendAttachmentState& attachment = targets.attachments[0];
    if (target_state_) {
        const std::optional<TargetBlend> described = target_state_(key.state, key.targets);
        if (!described || described->count == 0 || described->count > 3) {
            report({DeviceError::no_pipeline, "no pipeline description for " + label});
            return VK_NULL_HANDLE;
        }
        targets = *described;
    } else if (key.targets != 0) {
        report({DeviceError::no_pipeline, "no pipeline description for " + label + " in a pass of several targets"});
        return VK_NULL_HANDLE;
    } else {
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                    VK_COLOR_COMPONENT_A_BIT;
        // Colours are premultiplied: the modes that a fixed blend can do.
        const auto mode = static_cast<BlendMode>((key.state >> blend_mode_shift) & blend_mode_mask);
        switch (mode) {
        case BlendMode::copy: break;
        case BlendMode::source_over:
            attachment.blendEnable = VK_TRUE;
            attachment.srcColorBlendFactor = attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
            attachment.dstColorBlendFactor = attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
            break;
        default:
            report({DeviceError::no_pipeline, "blend mode " + std::to_string(unsigned(mode)) + " of " + label +
                                                  " has no fixed blend on this device"});
            return VK_NULL_HANDLE;
        }
    }
    auto blend = vk_info<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = targets.count;
    blend.pAttachments = targets.attachments.data();
    // The colour, coverage and layer targets; a target the pass lacks has no format.
    const VkFormat formats[3] = {key.format,
                                 key.targets & PassTarget::coverage ? PassTarget::coverage_format : VK_FORMAT_UNDEFINED,
                                 key.targets & PassTarget::layer ? layer_format(key.format).vk : VK_FORMAT_UNDEFINED};
    // The engine's depth and stencil formats: 1 stencil, 2 depth, 3 both.
    const uint32_t depth_stencil = (key.targets >> PassTarget::depth_stencil_shift) & 3;
    const bool has_stencil = depth_stencil & 1, has_depth = depth_stencil & 2;
    const VkFormat depth_stencil_format = depth_stencil == 0   ? VK_FORMAT_UNDEFINED
                                          : depth_stencil == 2 ? VK_FORMAT_D32_SFLOAT
                                                               : VK_FORMAT_D32_SFLOAT_S8_UINT;
    // The stencil and depth tests are set per draw (the pass's stencil mode and reference).
    std::vector<VkDynamicState> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto depth_stencil_state =
        vk_info<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    if (has_stencil)
        dynamic_states.insert(dynamic_states.end(),
                              {VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
                               VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                               VK_DYNAMIC_STATE_STENCIL_WRITE_MASK});
    if (has_depth)
        dynamic_states.insert(dynamic_states.end(),
                              {VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                               VK_DYNAMIC_STATE_DEPTH_COMPARE_OP});
    auto dynamic = vk_info<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();
    auto rendering = vk_info<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = targets.count;
    rendering.pColorAttachmentFormats = formats;
    rendering.depthAttachmentFormat = has_depth ? depth_stencil_format : VK_FORMAT_UNDEFINED;
    rendering.stencilAttachmentFormat = has_stencil ? depth_stencil_format : VK_FORMAT_UNDEFINED;
    auto info = vk_info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering);
    parts.describe(info);
    if (depth_stencil != 0) info.pDepthStencilState = &depth_stencil_state;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout_.get();
    VkPipeline handle = VK_NULL_HANDLE;
    if (VkResult r = vkCreateGraphicsPipelines(device_, pipeline_cache_.get(), 1, &info, nullptr, &handle);
        r != VK_SUCCESS) {
        report(result_error(r, "unable to create the pipeline of " + label));
        return VK_NULL_HANDLE;
    }
    entry.pipeline = OwnedPipeline(device_, handle);
    pipeline_cache_dirty_ = true;
    if (verbose_mode(verbose_pipeline_ids)) std::fprintf(stderr, "QXDevice: made pipeline %s\n", label.c_str());
    return handle;
}

std::string Device::pipeline_cache_path() const {
    namespace fs = std::filesystem;
    fs::path folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') folder = cache;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') folder = fs::path(home) / ".cache";
    else return {};
    // One file per GPU and driver: another driver's cache would only be refused.
    std::string id;
    for (uint8_t byte : properties_.pipelineCacheUUID) id += hex(byte);
    return (folder / "com.tessaly.Vantrel" /
            ("pipelines-" + hex(properties_.vendorID) + "-" + hex(properties_.deviceID) + "-" + id + ".bin"))
        .string();
}

void Device::load_pipeline_cache() {
    std::vector<char> data;
    const std::string path = use_pipeline_cache_ ? pipeline_cache_path() : std::string();
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    auto info = vk_info<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    VkPipelineCache handle = VK_NULL_HANDLE;
    // A cache file the driver refuses is left behind and replaced at the next save.
    if (vkCreatePipelineCache(device_, &info, nullptr, &handle) != VK_SUCCESS) {
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(device_, &info, nullptr, &handle) != VK_SUCCESS) handle = VK_NULL_HANDLE;
    }
    pipeline_cache_ = OwnedPipelineCache(device_, handle);
}

bool Device::save_pipeline_cache() {
    namespace fs = std::filesystem;
    const std::string path = use_pipeline_cache_ ? pipeline_cache_path() : std::string();
    if (path.empty() || !pipeline_cache_) return false;
    size_t size = 0;
    if (vkGetPipelineCacheData(device_, pipeline_cache_.get(), &size, nullptr) != VK_SUCCESS) return false;
    std::vector<char> data(size);
    if (vkGetPipelineCacheData(device_, pipeline_cache_.get(), &size, data.data()) != VK_SUCCESS) return false;
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    // Written beside the final name and renamed over it, so a reader never sees half a file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(data.data(), std::streamsize(size)) || !file.flush()) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) fs::remove(temporary, error);
    return !error;
}

// ---- collection ----

namespace {

// Collections run a second apart while anything is left to free.
constexpr double collection_delay = 1.0;

} // namespace

void Device::set_collection_queue(Scheduler scheduler, TickClock clock) {
    {
        std::lock_guard lock(clock_lock_);
        tick_clock_ = clock;
    }
    std::lock_guard lock(collection_->lock);
    collection_->scheduler = std::move(scheduler);
    collection_->clock = std::move(clock);
}

bool Device::collection_scheduled() const {
    std::lock_guard lock(collection_->lock);
    return collection_->scheduled;
}

void Device::collect_resources() {
    std::lock_guard lock(collection_->lock);
    Collection& state = *collection_;
    state.device = this;
    if (state.scheduled) return;
    if (!state.scheduler) {
        // The device's own queue; without a thread to run it, idle memory simply waits for
        // the next frame's prune.
        if (!queue_thread_) {
            try {
                queue_thread_ = std::make_unique<dk::RunLoopThread>();
            } catch (...) {
                return;
            }
        }
        dk::RunLoopThread* thread = queue_thread_.get();
        state.scheduler = [thread](double delay, std::function<void()> work) {
            thread->runLoop().performAfter(dk::RunLoop::Seconds(delay), {dk::RunLoop::defaultMode}, std::move(work));
        };
    }
    if (!state.clock) state.clock = [] { return tick_of_seconds(current_time_seconds()); };
    schedule_locked(collection_);
}

void Device::schedule_locked(const std::shared_ptr<Collection>& state) {
    // Posting only queues the work, so it happens under the lock: neither the device nor
    // the queue the scheduler posts to can go meanwhile.
    state->scheduled = true;
    std::weak_ptr<Collection> weak = state;
    state->scheduler(collection_delay, [weak] { run_collection(weak); });
}

void Device::run_collection(const std::weak_ptr<Collection>& weak) {
    const std::shared_ptr<Collection> state = weak.lock();
    if (!state) return;
    std::lock_guard lock(state->lock);
    state->scheduled = false;
    if (!state->device || !state->device->prune_caches(false, state->clock())) return;
    schedule_locked(state);
}

void Device::purge_resources() {
    TickClock clock;
    {
        std::lock_guard lock(collection_->lock);
        clock = collection_->clock;
    }
    prune_caches(true, clock ? clock() : tick_of_seconds(current_time_seconds()));
}

uint32_t Device::add_cache_pruner(CachePruner pruner) {
    std::lock_guard lock(pruner_lock_);
    const uint32_t id = next_pruner_++;
    pruners_.emplace_back(id, std::move(pruner));
    return id;
}

void Device::remove_cache_pruner(uint32_t id) {
    std::lock_guard lock(pruner_lock_);
    std::erase_if(pruners_, [id](const auto& entry) { return entry.first == id; });
}

bool Device::run_pruners(uint32_t tick, bool force) {
    std::vector<CachePruner> pruners;
    {
        std::lock_guard lock(pruner_lock_);
        for (const auto& entry : pruners_) pruners.push_back(entry.second);
    }
    bool more = false;
    for (const CachePruner& prune : pruners) more |= prune(tick, force);
    return more;
}

// ---- submission ----

VkCommandBuffer Device::begin_commands() {
    auto info = vk_info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    info.commandPool = command_pool_.get();
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateCommandBuffers(device_, &info, &commands); r != VK_SUCCESS) {
        report(result_error(r, "unable to create command buffer"));
        return VK_NULL_HANDLE;
    }
    auto begin = vk_info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    return commands;
}

namespace {

// The process's default priorities; -1 where unset.
std::atomic<int> default_priority_value{-1}, default_background_priority_value{-1};

std::optional<uint8_t> stored(int value) { return value < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(value)); }

} // namespace

std::optional<uint8_t> Device::priority() const { return stored(priority_.load()); }
std::optional<uint8_t> Device::background_priority() const { return stored(background_priority_.load()); }
void Device::set_default_priority(std::optional<uint8_t> priority) {
    default_priority_value = priority ? int(*priority) : -1;
}
void Device::set_default_background_priority(std::optional<uint8_t> priority) {
    default_background_priority_value = priority ? int(*priority) : -1;
}
std::optional<uint8_t> Device::default_priority() { return stored(default_priority_value.load()); }
std::optional<uint8_t> Device::default_background_priority() {
    return stored(default_background_priority_value.load());
}

void Device::will_submit(std::optional<uint8_t> priority, std::optional<uint8_t> background_priority) {
    // The queue's own priorities, as the device was made with them.
    constexpr uint64_t queue_priority = 1, queue_background_priority = 2;
    const uint64_t wanted = priority             ? *priority
                            : this->priority()   ? *this->priority()
                            : default_priority() ? *default_priority()
                                                 : queue_priority;
    const uint64_t wanted_background = background_priority             ? *background_priority
                                       : this->background_priority()   ? *this->background_priority()
                                       : default_background_priority() ? *default_background_priority()
                                                                       : queue_background_priority;
    if (wanted != current_priority_) {
        current_priority_ = wanted;
        error_log().log(DKLogLevel::info, "QXDevice: set GPU priority " + std::to_string(wanted));
    }
    if (wanted_background != current_background_priority_) {
        current_background_priority_ = wanted_background;
        error_log().log(DKLogLevel::info, "QXDevice: set bg GPU priority " + std::to_string(wanted_background));
    }
}

bool Device::submit(VkCommandBuffer commands, uint32_t frame, uint32_t kind, std::span<const EncoderInfo> encoders) {
    VkResult result = vkEndCommandBuffer(commands);
    if (result == VK_SUCCESS && (lost_ || inject_loss_.exchange(false))) result = VK_ERROR_DEVICE_LOST;
    if (result == VK_SUCCESS) {
        auto fence_info = vk_info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        VkFence fence_handle;
        result = vkCreateFence(device_, &fence_info, nullptr, &fence_handle);
        if (result == VK_SUCCESS) {
            OwnedFence fence(device_, fence_handle);
            auto buffer = vk_info<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
            buffer.commandBuffer = commands;
            auto submit = vk_info<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
            submit.commandBufferInfoCount = 1;
            submit.pCommandBufferInfos = &buffer;
            {
                std::lock_guard lock(queue_lock_);
                result = vkQueueSubmit2(queue_, 1, &submit, fence.get());
            }
            if (result == VK_SUCCESS) {
                dispatch_frame_continuation(frame, ContinuationType::scheduled, nullptr);
                result = vkWaitForFences(device_, 1, &fence_handle, VK_TRUE, UINT64_MAX);
            }
        }
    }
    vkFreeCommandBuffers(device_, command_pool_.get(), 1, &commands);
    if (result == VK_SUCCESS) {
        dispatch_frame_continuation(frame, ContinuationType::completed, nullptr);
        return true;
    }
    if (result == VK_ERROR_DEVICE_LOST) lost_ = true;
    const DeviceError error = result_error(result, "command buffer failed");
    command_buffer_error(error, frame, kind, encoders);
    // A command buffer the GPU never took still ends: whoever waits for it learns that it
    // failed rather than waiting for ever.
    dispatch_frame_continuation(frame, ContinuationType::scheduled, nullptr);
    dispatch_frame_continuation(frame, ContinuationType::completed, &error);
    return false;
}

EncoderQueue& Device::encoder_queue() {
    std::lock_guard lock(encoder_lock_);
    if (!encoder_queue_) encoder_queue_ = std::make_unique<EncoderQueue>();
    return *encoder_queue_;
}

uint32_t Device::current_tick() const {
    // Not the collection's lock, which a running collection holds while it prunes under
    // the device lock: a frame made by a thread that holds the device lock must not wait
    // for it.
    TickClock clock;
    {
        std::lock_guard lock(clock_lock_);
        clock = tick_clock_;
    }
    return clock ? clock() : tick_of_seconds(current_time_seconds());
}

void Device::add_frame_continuation(uint32_t frame, ContinuationType type, Continuation callback) {
    std::lock_guard lock(continuation_lock_);
    continuations_.push_back({frame, type, std::move(callback)});
}

void Device::dispatch_frame_continuation(uint32_t frame, ContinuationType type, const DeviceError* error) {
    std::vector<Continuation> due;
    {
        std::lock_guard lock(continuation_lock_);
        if (type == ContinuationType::completed && int32_t(frame - completed_frame_.load()) > 0)
            completed_frame_ = frame;
        for (size_t i = 0; i < continuations_.size();) {
            if (continuations_[i].frame != frame || continuations_[i].type != type) {
                ++i;
                continue;
            }
            due.push_back(std::move(continuations_[i].callback));
            // The last entry takes the place of the one gone.
            if (i + 1 != continuations_.size()) continuations_[i] = std::move(continuations_.back());
            continuations_.pop_back();
        }
    }
    // Outside the lock: a continuation may add another.
    for (const Continuation& callback : due) callback(type == ContinuationType::completed ? error : nullptr);
}

size_t Device::continuation_count() const {
    std::lock_guard lock(continuation_lock_);
    return continuations_.size();
}

void Device::push_descriptors(VkCommandBuffer commands, uint32_t count, const VkWriteDescriptorSet* writes) {
    push_descriptor_set_(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_.get(), 0, count, writes);
}

// ---- errors ----

void Device::command_buffer_error(const DeviceError& error, uint32_t frame, uint32_t kind,
                                  std::span<const EncoderInfo> encoders) {
    if (!error) return;
    const std::string summary = encoder_summary(encoders);
    char head[96];
    std::snprintf(head, sizeof head, "command buffer error: %u, %u, %d, ", frame, kind, error.code);
    error_log().log(DKLogLevel::error, head + summary);
    nlohmann::json report = error_report(error, device_info(), encoders);
    // A lost device is this device's page fault: later frames say more about what they encode.
    if (error.code == DeviceError::device_lost && !(debug_errors_.fetch_or(extra_signposts) & extra_signposts))
        error_log().log(DKLogLevel::standard, "enabling extra error reporting");
    std::vector<ErrorHandler> handlers;
    {
        std::lock_guard lock(error_lock_);
        reports_.add(report);
        for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (const ErrorHandler& handler : handlers) handler(error, report);
}

void Device::report(const DeviceError& error) {
    if (!error) return;
    log_fault(error.description);
    nlohmann::json report = error_report(error, device_info(), {});
    std::vector<ErrorHandler> handlers;
    {
        std::lock_guard lock(error_lock_);
        reports_.add(report);
        for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (const ErrorHandler& handler : handlers) handler(error, report);
}

uint32_t Device::add_error_handler(ErrorHandler handler) {
    std::lock_guard lock(error_lock_);
    handlers_.emplace_back(next_handler_, std::move(handler));
    return next_handler_++;
}

void Device::remove_error_handler(uint32_t id) {
    std::lock_guard lock(error_lock_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
}

std::vector<nlohmann::json> Device::reports() const {
    std::lock_guard lock(error_lock_);
    return reports_.all();
}

nlohmann::json Device::device_info() const {
    // Vulkan GPUs belong to no family of the engine's own platform: the family-keyed
    // answers are those of family 0.
    auto supports = [&](VkFormat format, VkFormatFeatureFlags feature) {
        VkFormatProperties p;
        vkGetPhysicalDeviceFormatProperties(physical_, format, &p);
        return (p.optimalTilingFeatures & feature) == feature;
    };
    nlohmann::ordered_json info;
    info["name"] = name_;
    info["featureProfile"] = properties_.apiVersion;
    info["bufferSize"] = buffer_size_;
    info["useBinaryArchive"] = use_pipeline_cache_;
    info["isOwnFamilyGPU"] = false;
    info["hasXR10Formats"] = false;
    info["hasYCbCrFormats"] = false;
    info["hasFBRead"] = false;
    info["limits"] = {
        {"gpuFamily", 0},
        {"desktopFamily", 1},
        {"GPUFamilyCommon1", true},
        {"GPUFamilyCommon2", true},
        {"GPUFamilyCommon3", supports(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)},
        {"framebufferReadSupported", false},
        {"readWriteTextureSupport", supports(VK_FORMAT_R32_SFLOAT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) ? 1 : 0},
    };
    return nlohmann::json::parse(info.dump());
}

} // namespace QX::Vulkan
