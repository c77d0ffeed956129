#include <Vantrel/QXDevice.h>

#include "base/DefaultDevice.h"
#include "gpu/vulkan/VulkanDevice.h"
#include "shaders/VulkanFunctions.h"

#include <algorithm>
#include <mutex>

struct QXDevice::State {
    std::once_flag once;
    QX::DeviceDescription description{QX::DeviceKind::cpu, {}, 1};
    std::string cpu_reason;
    QX::Vulkan::Device* vulkan = nullptr;
};

namespace {

QXDevice::Kind public_kind(QX::DeviceKind kind) {
    switch (kind) {
    case QX::DeviceKind::cpu: return QXDevice::Kind::cpu;
    case QX::DeviceKind::vulkan: return QXDevice::Kind::vulkan;
    }
    return QXDevice::Kind::cpu;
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
    std::call_once(state_->once, [state = state_] {
        // The process's Vulkan device, unless the switch asks for the CPU (the Vulkan
        // device reads it too, and logs a forced choice it cannot honour).
        if (QX::Vulkan::Device* gpu = QX::Vulkan::shared_device_with_shaders()) {
            state->vulkan = gpu;
            // The processor still prepares the work: drawing threads as the CPU path has.
            state->description = {QX::DeviceKind::vulkan, gpu->name(), QX::cpu_device().concurrency};
            return;
        }
        state->description = QX::cpu_device();
        state->cpu_reason = QX::Vulkan::Device::unavailable_reason();
    });
    return *state_;
}

QXDevice::Kind QXDevice::kind() const { return public_kind(decided().description.kind); }

const std::string& QXDevice::name() const { return decided().description.name; }

unsigned QXDevice::concurrency() const { return std::max(1u, decided().description.concurrency); }

const std::string& QXDevice::cpuReason() const { return decided().cpu_reason; }
