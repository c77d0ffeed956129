#include <Vantrel/QXDevice.h>

#include <algorithm>
#include <cstdint>
#include <thread>

QXDevice::QXDevice(Kind kind, std::string name, unsigned concurrency)
    : kind_(kind), name_(std::move(name)), concurrency_(std::max(1u, concurrency)) {}

QXDevice* QXDevice::sharedDefaultDevice() {
    // A function-local static is initialised exactly once even when several
    // threads ask at the same time; the device lives until the process ends.
    static QXDevice* const device = new QXDevice(Kind::cpu, "CPU", std::thread::hardware_concurrency());
    return device;
}

namespace QX {

// The family number is the device's capability level, compared with the least family of
// each pixel format. The CPU path draws every format of the first family but neither the
// extended-range 10-bit nor the video formats that need family 3 or higher, so it is a
// device of family 1: present, unlike the 0 of a process without a device.
uint32_t default_device_gpu_family() {
    switch (QXDevice::sharedDefaultDevice()->kind()) {
    case QXDevice::Kind::cpu: return 1;
    }
    return 0;
}

} // namespace QX
