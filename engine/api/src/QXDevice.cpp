#include <Vantrel/QXDevice.h>

#include "QXDeviceAccess.h"
#include "base/DefaultDevice.h"
#include "base/Time.h"
#include "gpu/Frame.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/VulkanFunctions.h"
#include "shaders/VulkanPipelines.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

struct QXDevice::State {
    std::once_flag once;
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
    if (state_->decided.load(std::memory_order_acquire)) return *state_;
    std::call_once(state_->once, [state = state_] {
        // The process's Vulkan device, unless the switch asks for the CPU (the Vulkan
        // device reads it too, and logs a forced choice it cannot honour).
        if (QX::Vulkan::Device* gpu = QX::Vulkan::shared_device_with_shaders()) {
            state->vulkan = gpu;
            // The processor still prepares the work: drawing threads as the CPU path has.
            state->description = {QX::DeviceKind::vulkan, gpu->name(), QX::cpu_device().concurrency};
        } else {
            state->description = QX::cpu_device();
            state->cpu_reason = QX::Vulkan::Device::unavailable_reason();
        }
        state->decided.store(true, std::memory_order_release);
    });
    return *state_;
}

QXDevice::Kind QXDevice::kind() const { return public_kind(decided().description.kind); }

const std::string& QXDevice::name() const { return decided().description.name; }

unsigned QXDevice::concurrency() const { return std::max(1u, decided().description.concurrency); }

const std::string& QXDevice::cpuReason() const { return decided().cpu_reason; }

bool QXDevice::isSupported() {
    static const bool supported = [] {
        std::string reason;
        return QX::Vulkan::Device::usable_count(reason) > 0;
    }();
    return supported;
}

QXDevice* QXDevice::sharedDevice(unsigned index) {
    QXDevice* default_device = sharedDefaultDevice();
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
    if (const auto found = table.by_index.find(index); found != table.by_index.end()) return found->second;
    auto* state = new State;
    state->vulkan = gpu.release();
    state->description = {QX::DeviceKind::vulkan, state->vulkan->name(), QX::cpu_device().concurrency};
    state->decided.store(true, std::memory_order_release);
    auto* device = new QXDevice(state);
    table.by_index.emplace(index, device);
    table.made.push_back(device);
    return device;
}

std::vector<QXDevice*> QXDevice::allDevices() {
    std::vector<QXDevice*> devices;
    QXDevice* default_device = sharedDefaultDevice();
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
    for (QXDevice* device : allDevices()) device->purgeResources();
}

QXNullDevice::QXNullDevice()
    : QXDevice([] {
          // Decided from the start: the processor, which asking never opens a GPU for.
          auto* state = new QXDevice::State;
          state->description = QX::cpu_device();
          state->cpu_reason = "the null device draws on the processor";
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
    return value < 256 ? std::optional<uint8_t>(uint8_t(value)) : std::nullopt;
}

uint64_t public_priority(std::optional<uint8_t> value) { return value ? *value : QXDevice::noPriority; }

} // namespace

uint64_t QXDevice::GPUPriority() const {
    const int value = state_->priority.load();
    return value < 0 ? noPriority : uint64_t(value);
}

void QXDevice::setGPUPriority(uint64_t priority) {
    const std::optional<uint8_t> stored = priority_of(priority);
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
    QX::Vulkan::Device::set_default_priority(priority_of(priority));
}

uint64_t QXDevice::defaultBackgroundGPUPriority() {
    return public_priority(QX::Vulkan::Device::default_background_priority());
}

void QXDevice::setDefaultBackgroundGPUPriority(uint64_t priority) {
    QX::Vulkan::Device::set_default_background_priority(priority_of(priority));
}
