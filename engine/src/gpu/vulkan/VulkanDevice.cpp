#include "gpu/vulkan/VulkanDevice.h"

#include "base/BlendMode.h"
#include "base/Config.h"
#include "base/DefaultDevice.h"
#include "base/Logs.h"
#include "base/Switches.h"
#include "base/Time.h"
#include "gpu/ShaderGlobals.h"
#include "gpu/vulkan/EncoderQueue.h"
#include "gpu/vulkan/Programs.h"
#include "gpu/vulkan/VulkanResults.h"

#include <DKFoundation/RunLoopThread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace QX::Vulkan {

namespace {

void log_fault(const std::string& text) { error_log().log(DKLogLevel::fault, text); }

} // namespace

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
    return probe.capabilities_.usable_count();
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
    if (!capabilities_.choose(instance_, index, reason)) return false;
    index_ = index;
    name_ = capabilities_.name();
    if (!create_device(reason)) return false;
    if (!submission_.start(device_, capabilities_.queue_family())) {
        reason = name_ + ": no command pool";
        return false;
    }
    use_pipeline_cache_ = debug_bool("QX_USE_BINARY_ARCHIVE").value_or(true);
    if (!pipelines_.start(device_, use_pipeline_cache_)) {
        reason = name_ + ": the pipeline layout cannot be made";
        return false;
    }
    buffer_size_ = static_cast<uint64_t>(debug_byte_size("QX_BUFFER_SIZE", 65536, 16384, 4194304));
    use_heaps_ = debug_bool("QX_USE_HEAPS").value_or(false);
    debug_errors_ = uint8_t(debug_flags("QX_DEBUG_ERRORS", debug_error_flags()).value_or(0));
    // The switch QX_MAX_TEXTURE_SIZE (16384 unless set), never more than the GPU takes.
    max_texture_size_ = uint32_t(std::clamp<int64_t>(debug_int("QX_MAX_TEXTURE_SIZE").value_or(16384), 1,
                                                     capabilities_.properties().limits.maxImageDimension2D));
    if (!make_builtins(reason)) return false;
    if (verbose_mode(verbose_device)) {
        const uint32_t version = capabilities_.properties().apiVersion;
        std::fprintf(stderr, "QXDevice %p, vendor %s (Vulkan %u.%u)\n", static_cast<void*>(this), name_.c_str(),
                     VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version));
    }
    return true;
}

bool Device::create_device(std::string& reason) {
    shares_memory_ = capabilities_.offers_shared_memory();
    const float priority = 1.0f;
    auto queue = vk_info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queue.queueFamilyIndex = capabilities_.queue_family();
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Timeline semaphores (which every Vulkan 1.2 device has) let a submission be held on
    // the GPU until the host lets it go.
    auto f12 = vk_info<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    f12.timelineSemaphore = VK_TRUE;
    auto f13 = vk_info<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES, &f12);
    f13.dynamicRendering = VK_TRUE;
    f13.synchronization2 = VK_TRUE;
    const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME, VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME};
    auto create = vk_info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &f13);
    create.queueCreateInfoCount = 1;
    create.pQueueCreateInfos = &queue;
    create.enabledExtensionCount = shares_memory_ ? 2 : 1;
    create.ppEnabledExtensionNames = extensions;
    if (VkResult r = vkCreateDevice(capabilities_.physical(), &create, nullptr, &device_); r != VK_SUCCESS) {
        device_ = VK_NULL_HANDLE;
        reason = name_ + ": the device cannot be made: " + result_name(r);
        return false;
    }
    if (shares_memory_) {
        get_memory_fd_ = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetDeviceProcAddr(device_, "vkGetMemoryFdKHR"));
        shares_memory_ = get_memory_fd_ != nullptr;
    }
    return true;
}

bool Device::make_builtins(std::string& reason) {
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
    submission_.end_encoder_queue();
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
        pipelines_.stop();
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
        submission_.stop();
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

VkPipeline Device::pipeline(const PipelineKey& key, const std::function<std::optional<ProgramSource>()>& source,
                            uint32_t tick) {
    std::lock_guard device_lock(device_lock_);
    return pipelines_.pipeline(key, source, tick);
}

DrawPipeline Device::render_pipeline_state(const PipelineKey& key, const StatePrograms& programs, uint32_t frame,
                                           uint32_t tick) {
    std::lock_guard device_lock(device_lock_);
    return pipelines_.render_pipeline_state(key, programs, frame, tick);
}

size_t Device::preload_uber_shader(VkFormat format) {
    // One state of each common family stands for it, in the blend mode its draws take.
    const auto with_blend = [](RenderState state, BlendMode mode) { return state | blend_bits(uint8_t(mode)); };
    const auto coverage_bits = [](uint32_t coverage) { return RenderState(coverage) << coverage_state_shift; };
    const RenderState filled = coverage_bits(CoverageCode::filled);
    const RenderState image = Program::accumulator_image,
                      converting_image = image | RenderState(ImageFlag::conversion_flags(ImageFlag::curve_conversion))
                                                     << fill_state_shift;
    const RenderState gradient = RenderState(GradientKey{}.encode()) << fill_state_shift;
    std::vector<RenderState> paints;
    // The fills over planes and through the path's coverage, and over primitives' solid
    // interiors and edges.
    for (const RenderState fill :
         {RenderState(Program::accumulator_color), Program::accumulator_gradient | gradient, image, converting_image})
        for (const RenderState weighting : {RenderState(0), filled}) paints.push_back(fill | weighting);
    for (const RenderState fill : {RenderState(Program::primitive_color), Program::primitive_gradient | gradient,
                                   RenderState(Program::primitive_image)})
        for (const uint32_t type : {Shader::type_solid, Shader::type_rect})
            paints.push_back(fill | coverage_bits(type));
    paints.push_back(Program::mask_color);
    // Everything is drawn as triangle strips but the path's interior fan.
    struct Standing {
        RenderState state;
        VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    };
    std::vector<Standing> states;
    for (const RenderState paint : paints) states.push_back({with_blend(paint, BlendMode::source_over)});
    // What adds coverage up: strokes (by the maximum), paths (by addition), masks, and the
    // primitives that clip.
    for (const uint8_t stroke : {Program::stroke_lines, Program::stroke_joins, Program::stroke_particles})
        states.push_back({with_blend(stroke, BlendMode::maximum)});
    const RenderState line_buffer = coverage_bits(PathVariant::line_buffer);
    states.push_back(
        {with_blend(Program::path_interior | line_buffer, BlendMode::additive), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST});
    states.push_back({with_blend(Program::path_exterior | line_buffer, BlendMode::additive)});
    states.push_back({with_blend(Program::mask_accumulate, BlendMode::source_over)});
    for (const BlendMode clip : {BlendMode::clip_copy, BlendMode::clip_intersect})
        states.push_back({with_blend(Program::primitive_coverage | coverage_bits(Shader::type_rect), clip)});
    // Leaving a layer, and entering it (which draws into the layer target).
    states.push_back({with_blend(Program::spill, BlendMode::source_over)});
    states.push_back(
        {with_blend(Program::spill | RenderState(SpillFill::entering) << fill_state_shift | second_pass_kind_bit,
                    BlendMode::source_over)});
    const uint32_t coverage = PassTarget::coverage,
                   with_stencil = coverage | uint32_t(DepthStencilFormat::stencil) << PassTarget::depth_stencil_shift,
                   with_layer = coverage | PassTarget::layer;
    size_t held = 0;
    for (const uint32_t targets : {0u, coverage, with_stencil, with_layer})
        for (const Standing& standing : states) {
            // The display lists' passes have a coverage target, and a layer target where
            // layers spill; only the fills are drawn in passes of other targets as well.
            const uint8_t program = state_program(standing.state);
            const bool fill = program == Program::accumulator_color || program == Program::accumulator_gradient ||
                              program == Program::accumulator_image;
            if (!fill && targets != coverage && targets != with_layer) continue;
            // In a pass with a layer target the draws of a layer go into it as well.
            for (const RenderState layer : {RenderState(0), second_pass_kind_bit}) {
                if (layer && (!(targets & PassTarget::layer) || program == Program::spill)) continue;
                // generic_variant refuses the states a pass of these targets has no program for.
                const std::optional<GenericVariant> variant = generic_variant(standing.state | layer, targets);
                if (!variant) continue;
                const PipelineKey family{variant->family, 0, standing.topology, format, targets, true};
                // Made without the device held, so that a frame drawn meanwhile does not wait.
                {
                    std::lock_guard device_lock(device_lock_);
                    if (pipelines_.has_generic(family)) {
                        held += pipelines_.entry_state(family)->has_pipeline;
                        continue;
                    }
                }
                const VkPipeline made =
                    pipelines_.build_generic(family, [&] { return generic_program_source(variant->family, targets); });
                std::lock_guard device_lock(device_lock_);
                held += pipelines_.install_generic(family, made, current_tick());
            }
        }
    return held;
}

void Device::finish_pipeline_loading() {
    std::lock_guard device_lock(device_lock_);
    pipelines_.finish_loading();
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
    VkResult result = VK_SUCCESS;
    VkCommandBuffer commands = submission_.begin_commands(result);
    if (!commands) report(result_error(result, "unable to create command buffer"));
    return commands;
}

bool Device::submit(VkCommandBuffer commands, uint32_t frame, uint32_t kind, std::span<const EncoderInfo> encoders) {
    const VkResult result = submission_.submit(commands, frame);
    if (result == VK_SUCCESS) {
        dispatch_frame_continuation(frame, ContinuationType::completed, nullptr);
        return true;
    }
    char waited[64];
    std::snprintf(waited, sizeof waited, "the GPU did not finish it within %g s",
                  std::chrono::duration<double>(submission_.fence_timeout()).count());
    const DeviceError error = result == VK_TIMEOUT
                                  ? DeviceError{is_lost() ? DeviceError::device_lost : DeviceError::unsupported,
                                                std::string("command buffer failed: ") + waited}
                                  : result_error(result, "command buffer failed");
    command_buffer_error(error, frame, kind, encoders);
    // A command buffer the GPU never took still ends: whoever waits for it learns that it
    // failed rather than waiting for ever.
    dispatch_frame_continuation(frame, ContinuationType::scheduled, nullptr);
    dispatch_frame_continuation(frame, ContinuationType::completed, &error);
    return false;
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
        return capabilities_.supports(format, feature);
    };
    nlohmann::ordered_json info;
    info["name"] = name_;
    info["featureProfile"] = capabilities_.properties().apiVersion;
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
