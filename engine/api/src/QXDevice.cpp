/*
 * Gives out the process's drawing devices, each either a Vulkan GPU or the processor, and passes
 * work on to the GPU where there is one. The default device is made cheaply and settles which of
 * the two it is on the first call that goes through decided(); devices asked for by number are
 * made already settled and kept in a table for good. Shader, cache and priority calls start from
 * decided().vulkan, where null means the processor. The current device is a separate, per-thread
 * pointer that owns nothing.
 */
#include <Vantrel/QXDevice.h>

#include "QXDeviceAccess.h"
#include "QXShaderClosure.h"
#include "base/DefaultDevice.h"
#include "base/Time.h"
#include "color/ColorMode.h"
#include "color/EnumConverters.h"
#include "displaylist/Contents.h"
#include "displaylist/List.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/CompiledFunction.h"
#include "shaders/PipelineJSON.h"
#include "shaders/PipelinePreload.h"
#include "shaders/RenderStateWord.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"

#include <DKFoundation/RunLoop.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct QXDevice::State {
    std::once_flag once;
    // Set last, after the fields below it are filled in. A reader that sees it true through an
    // acquire load may read description, cpu_reason and vulkan without a lock, so these must not
    // change afterwards.
    std::atomic<bool> decided{false};
    QX::DeviceDescription description{QX::DeviceKind::cpu, {}, 1};
    std::string cpu_reason;
    QX::Vulkan::Device* vulkan = nullptr;
    // The device's own priorities, -1 where unset; handed to its GPU when it has one.
    std::atomic<int> priority{-1}, background_priority{-1};
};

namespace {

QXDevice::Kind public_kind(QX::DeviceKind kind) {
    switch (kind) {
    case QX::DeviceKind::cpu: return QXDevice::Kind::cpu;
    case QX::DeviceKind::vulkan: return QXDevice::Kind::vulkan;
    }
    // Reached only by a value outside the enumeration; it counts as the processor.
    return QXDevice::Kind::cpu;
}

// The GPUs' devices by their number, and the order they were made in. Devices are never
// removed: they live as long as the process.
struct DeviceTable {
    std::mutex lock;
    std::map<unsigned, QXDevice*> by_index;
    std::vector<QXDevice*> made;
};

DeviceTable& device_table() {
    // Allocated and never deleted, so the table can still be used by threads or destructors
    // running while the process exits.
    static DeviceTable* const table = new DeviceTable;
    return *table;
}

} // namespace

QXDevice::QXDevice(State* state) : state_(state) {}

QXDevice* QXDevice::sharedDefaultDevice() {
    // A function-local static is initialised exactly once even when several
    // threads ask at the same time; the device lives until the process ends.
    // Only the object is made here: the GPU is opened when the device is asked
    // what it is.
    static QXDevice* const device = new QXDevice(new State);
    return device;
}

const QXDevice::State& QXDevice::decided() const {
    // The fast path once decided. It is also what keeps devices built with the flag already set,
    // such as those of sharedDevice(index) and the null device, from ever entering the call_once
    // below.
    if (state_->decided.load(std::memory_order_acquire)) return *state_;
    // Threads that arrive together wait here until one of them has made the choice, so a first
    // call can take as long as opening a GPU.
    std::call_once(state_->once, [state = state_] {
        // The process's Vulkan device, unless the switch asks for the CPU (the Vulkan
        // device reads it too, and logs a forced choice it cannot honour).
        if (QX::Vulkan::Device* gpu = QX::Vulkan::shared_device_with_shaders()) {
            state->vulkan = gpu;
            // The processor still prepares the work: drawing threads as the CPU path has.
            state->description = {QX::DeviceKind::vulkan, gpu->name(), QX::cpu_device().concurrency};
        } else {
            state->description = QX::cpu_device();
            // Kept only when the processor was chosen; on a GPU cpuReason() stays empty.
            state->cpu_reason = QX::Vulkan::Device::unavailable_reason();
        }
        // Must come after the writes above: the release store is what makes them visible to
        // threads taking the fast path.
        state->decided.store(true, std::memory_order_release);
    });
    return *state_;
}

QXDevice::Kind QXDevice::kind() const { return public_kind(decided().description.kind); }

const std::string& QXDevice::name() const { return decided().description.name; }

// At least one, so callers can divide by it or start that many threads without a check of their
// own.
unsigned QXDevice::concurrency() const { return std::max(1u, decided().description.concurrency); }

const std::string& QXDevice::cpuReason() const { return decided().cpu_reason; }

bool QXDevice::isSupported() {
    // Counted once per process; later calls repeat the first answer, and the text of the reason is
    // dropped.
    static const bool supported = [] {
        std::string reason;
        return QX::Vulkan::Device::usable_count(reason) > 0;
    }();
    return supported;
}

QXDevice* QXDevice::sharedDevice(unsigned index) {
    QXDevice* default_device = sharedDefaultDevice();
    // This settles the default device first, so a request for its number returns that same device
    // instead of opening the GPU a second time.
    const State& chosen = default_device->decided();
    if (chosen.vulkan && chosen.vulkan->index() == index) return default_device;
    DeviceTable& table = device_table();
    {
        std::lock_guard lock(table.lock);
        if (const auto found = table.by_index.find(index); found != table.by_index.end()) return found->second;
    }
    // Opening a GPU takes a while: not under the lock. A thread that lost the race to
    // make the same device drops its own.
    std::string reason;
    std::unique_ptr<QX::Vulkan::Device> gpu = QX::Vulkan::Device::make(index, reason);
    if (!gpu) return nullptr;
    QX::Vulkan::enable_source_functions(*gpu);
    QX::Vulkan::use_pipeline_descriptions(*gpu);
    std::lock_guard lock(table.lock);
    // Looked up again because another thread may have added the same number while this one was
    // opening its GPU. On that path gpu still owns the loser's device; the lock, declared later,
    // is let go before the device is destroyed.
    if (const auto found = table.by_index.find(index); found != table.by_index.end()) return found->second;
    auto* state = new State;
    // Ownership passes to the state, which lives until the process ends, so the raw pointer stays
    // valid for users of the device.
    state->vulkan = gpu.release();
    state->description = {QX::DeviceKind::vulkan, state->vulkan->name(), QX::cpu_device().concurrency};
    // The device is complete before the table makes it reachable, and decided() will then never
    // try to choose for it.
    state->decided.store(true, std::memory_order_release);
    auto* device = new QXDevice(state);
    table.by_index.emplace(index, device);
    table.made.push_back(device);
    return device;
}

std::vector<QXDevice*> QXDevice::allDevices() {
    std::vector<QXDevice*> devices;
    QXDevice* default_device = sharedDefaultDevice();
    // Reads the flag directly rather than calling decided(), so listing the devices does not open
    // a GPU. A default device nobody has asked about yet is left out.
    if (default_device->state_->decided.load(std::memory_order_acquire)) devices.push_back(default_device);
    DeviceTable& table = device_table();
    std::lock_guard lock(table.lock);
    devices.insert(devices.end(), table.made.begin(), table.made.end());
    return devices;
}

QXDevice* QXDevice::sharedDeviceForDisplay(uint32_t) {
    // No display server tells which GPU drives a display here.
    return sharedDefaultDevice();
}

void QXDevice::purgeResources() {
    if (QX::Vulkan::Device* gpu = decided().vulkan)
        gpu->prune_caches(true, QX::tick_of_seconds(QX::current_time_seconds()));
}

void QXDevice::purgeAllResources() {
    // allDevices() returns a copy, so the purging happens without the table's lock, and undecided
    // devices are not opened just to be purged.
    for (QXDevice* device : allDevices()) device->purgeResources();
}

QXNullDevice::QXNullDevice()
    : QXDevice([] {
          // Decided from the start: the processor, which asking never opens a GPU for.
          auto* state = new QXDevice::State;
          state->description = QX::cpu_device();
          state->cpu_reason = "the null device draws on the processor";
          // With the flag set here, decided() returns at once and vulkan stays null, so calls that
          // need a GPU take their processor path.
          state->decided.store(true, std::memory_order_release);
          return state;
      }()) {}

QXNullDevice* QXNullDevice::sharedDevice() {
    static QXNullDevice* const device = new QXNullDevice;
    return device;
}

QX::Vulkan::Device* QXDeviceAccess::vulkan(const QXDevice& device) { return device.decided().vulkan; }

namespace {

std::optional<uint8_t> priority_of(uint64_t value) {
    // One byte is the whole range: 255 is kept, 256 and above become no priority.
    return value < 256 ? std::optional<uint8_t>(uint8_t(value)) : std::nullopt;
}

uint64_t public_priority(std::optional<uint8_t> value) { return value ? *value : QXDevice::noPriority; }

} // namespace

uint64_t QXDevice::GPUPriority() const {
    // Reads only the stored number, so asking does not decide the device.
    const int value = state_->priority.load();
    return value < 0 ? noPriority : uint64_t(value);
}

void QXDevice::setGPUPriority(uint64_t priority) {
    const std::optional<uint8_t> stored = priority_of(priority);
    // Stored here as well as on the GPU, so that a processor device also reports what it was
    // given. Setting a priority decides the device, and may therefore open the GPU.
    state_->priority = stored ? int(*stored) : -1;
    if (QX::Vulkan::Device* gpu = decided().vulkan) gpu->set_priority(stored);
}

uint64_t QXDevice::backgroundGPUPriority() const {
    const int value = state_->background_priority.load();
    return value < 0 ? noPriority : uint64_t(value);
}

void QXDevice::setBackgroundGPUPriority(uint64_t priority) {
    const std::optional<uint8_t> stored = priority_of(priority);
    state_->background_priority = stored ? int(*stored) : -1;
    if (QX::Vulkan::Device* gpu = decided().vulkan) gpu->set_background_priority(stored);
}

uint64_t QXDevice::defaultGPUPriority() { return public_priority(QX::Vulkan::Device::default_priority()); }

void QXDevice::setDefaultGPUPriority(uint64_t priority) {
    // The default belongs to the Vulkan device class and not to one device, so nothing is opened
    // to set it.
    QX::Vulkan::Device::set_default_priority(priority_of(priority));
}

uint64_t QXDevice::defaultBackgroundGPUPriority() {
    return public_priority(QX::Vulkan::Device::default_background_priority());
}

void QXDevice::setDefaultBackgroundGPUPriority(uint64_t priority) {
    QX::Vulkan::Device::set_default_background_priority(priority_of(priority));
}

// ---- the GPU's family and the low-power device ----

uint32_t vulkan_gpu_family(uint32_t device_type, uint32_t api_version) {
    // The start value also covers virtual GPUs and types that Vulkan calls other.
    uint32_t family = 3;
    if (device_type == VK_PHYSICAL_DEVICE_TYPE_CPU) family = 1;
    else if (device_type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) family = 2;
    // Packed Vulkan versions compare as plain numbers because the major part sits above the minor.
    // An integrated GPU at 1.2 goes from 2 to 1; a processor driver is already at 1 and stays
    // there.
    if (api_version < VK_API_VERSION_1_3 && family > 1) --family;
    return family;
}

bool vulkan_low_power(uint32_t device_type) {
    return device_type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU || device_type == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

std::optional<uint32_t> QXDeviceAccess::gpu_family(const QXDevice& device) {
    const QX::Vulkan::Device* gpu = vulkan(device);
    if (!gpu) return std::nullopt;
    const VkPhysicalDeviceProperties& properties = gpu->physical_properties();
    return vulkan_gpu_family(properties.deviceType, properties.apiVersion);
}

// 0 stands for a default device without a GPU; the families themselves start at 1.
uint32_t QXDevice::tessalyGPUFamily() { return QXDeviceAccess::gpu_family(*sharedDefaultDevice()).value_or(0); }

QXDevice* QXDevice::sharedLowPowerDevice() {
    // Searched once, and the result holds for the whole process. Threads that ask meanwhile wait
    // for the search.
    static QXDevice* const device = [] {
        QXDevice* fallback = sharedDefaultDevice();
        // A process told to draw on the processor opens no GPU for this either.
        if (QX::forced_device_kind() == QX::DeviceKind::cpu) return fallback;
        std::string reason;
        const uint32_t count = QX::Vulkan::Device::usable_count(reason);
        for (uint32_t index = 0; index < count; ++index) {
            // Each GPU tried is really opened and stays in the device table even when it is not
            // chosen, so the loop stops at the first that fits. When the default device fits,
            // sharedDevice gives back that very object.
            QXDevice* candidate = sharedDevice(index);
            const QX::Vulkan::Device* gpu = candidate ? QXDeviceAccess::vulkan(*candidate) : nullptr;
            if (gpu && vulkan_low_power(gpu->physical_properties().deviceType)) return candidate;
        }
        return fallback;
    }();
    return device;
}

// ---- the current device ----

namespace {

// One per thread: a device set on one thread is not seen on another, and a new thread starts with
// null.
thread_local QXDevice* current_device = nullptr;

} // namespace

QXDevice* QXDevice::currentDevice() { return current_device; }

void QXDevice::setCurrentDevice(QXDevice* device) { current_device = device; }

// Returns the device that was current, so a caller can put it back when its own work is done.
QXDevice* QXDeviceSwapCurrent(QXDevice* device) { return std::exchange(current_device, device); }

QXDevice* QXDevice::renderingDevice() { return this; }

// ---- resources and pipelines ----

void QXDevice::collectResources() {
    if (QX::Vulkan::Device* gpu = decided().vulkan) gpu->collect_resources();
}

void QXDevice::preloadColorFormat(uint32_t pixelFormat, uint32_t flags) {
    if (QX::Vulkan::Device* gpu = decided().vulkan) QX::Vulkan::preload_color_format(*gpu, pixelFormat, flags & 1);
}

uint32_t QXDevice::pixelFormatForColorMode(QXColorMode mode, QXDisplayListRef list, uint32_t flags) {
    // Checked before anything else, so an invalid mode does not decide the device.
    if (mode == QX::invalid_color_mode) return 0;
    QX::ColorMode color_mode(mode);
    // Bit 1 of the flags (value 2) leaves the list out. Otherwise the depth its drawing needs is
    // merged into the mode; a list with nothing recorded adds nothing.
    if (list && !(flags & 2)) {
        const QX::DisplayList::Contents* contents = reinterpret_cast<QX::DisplayList::List*>(list)->builder->contents();
        if (contents && !contents->root.empty()) color_mode.merge_depth(contents->root.color_info().depth);
    }
    return color_mode.pixel_format(QXDeviceAccess::gpu_family(*this), flags & 1);
}

std::vector<std::string> QXDevice::pipelineDescriptions(const std::vector<std::string>& identifiers, uint32_t format) {
    // Each state once, in the order first given.
    std::vector<QX::FormattedRenderState> states;
    for (const std::string& identifier : identifiers) {
        const QX::FormattedRenderState state(identifier);
        // A linear search keeps the order of first mention, which a sorted set would lose.
        if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    }
    if (states.empty()) return {};
    switch (format) {
    // Format 0 gives a single string for the whole set, format 1 one string per distinct state.
    // For the names a, b, a that is one string or two.
    case 0: return {QX::JSONPipeline::make_pipeline_set(states).dump()};
    case 1: {
        std::vector<std::string> descriptions;
        for (const QX::FormattedRenderState& state : states) descriptions.push_back(state.description().dump());
        return descriptions;
    }
    // Other formats return the names as given, repeats included: a, b, a gives three.
    default: return identifiers;
    }
}

// ---- compiling shaders ahead of drawing ----

namespace {

DKError shader_error(const QX::ShaderError& error) {
    return DKError(QX::shader_error_domain, error.code, {{DKLocalizedDescriptionKey, error.description}});
}

const QX::ShaderError missing_type{QX::ShaderError::missing_type, "Missing shader type."};

} // namespace

bool QXDevice::compileShader(QXShaderRef shader, std::optional<DKError>* error) {
    const std::optional<QX::CustomShader::Type> type = qx_shader_type(QXShaderGetType(shader));
    // Starts as the missing type error, so a shader whose type is not known reports it without
    // compiling anything.
    QX::ShaderError failure = missing_type;
    bool compiled = false;
    if (type) {
        QX::Vulkan::Device* gpu = decided().vulkan;
        // The processor compiles no programs: it checks what it can of the function.
        const QX::CustomShader::Closure& closure = QX::shader_closure(shader);
        compiled = gpu ? QX::Vulkan::compile_shader(*gpu, closure, *type, &failure)
                       : QX::check_function(closure, *type, &failure);
    }
    // The error is written only on failure. After a success it keeps what it held, so the caller
    // should start with an empty one.
    if (!compiled && error) *error = shader_error(failure);
    return compiled;
}

void QXDevice::compileShader(QXShaderRef shader, dk::RunLoop* completionQueue,
                             std::function<void(std::optional<DKError>)> handler) {
    // Without a queue the handler runs on the main run loop.
    dk::RunLoop* queue = completionQueue ? completionQueue : &dk::RunLoop::main();
    auto report = [queue, handler = std::move(handler)](std::optional<QX::ShaderError> failure) {
        if (!handler) return;
        std::optional<DKError> error;
        if (failure) error = shader_error(*failure);
        // The handler is posted and not called directly, so it runs on the queue's own loop even
        // when the result is already known.
        queue->perform(0, {dk::RunLoop::commonModes}, [handler, error] { handler(error); });
    };
    const std::optional<QX::CustomShader::Type> type = qx_shader_type(QXShaderGetType(shader));
    // A shader without a type leaves gpu null and takes the checking path below, which reports the
    // missing type.
    QX::Vulkan::Device* gpu = type ? decided().vulkan : nullptr;
    if (gpu) return QX::Vulkan::compile_shader_async(*gpu, QX::shader_closure(shader), *type, std::move(report));
    // Without a GPU the check is quick: it runs here, and only the handler waits.
    std::optional<DKError> error;
    compileShader(shader, &error);
    // The error is turned back into the engine's form because report, shared with the GPU path,
    // builds the DKError itself.
    report(error
               ? std::optional<QX::ShaderError>(QX::ShaderError{int32_t(error->code()), error->localizedDescription()})
               : std::nullopt);
}
