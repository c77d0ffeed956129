#include <Vantrel/QXDevice.h>

#include <algorithm>
#include <thread>

QXDevice::QXDevice(Kind kind, std::string name, unsigned concurrency)
    : kind_(kind), name_(std::move(name)), concurrency_(std::max(1u, concurrency)) {}

QXDevice* QXDevice::sharedDefaultDevice() {
    // A function-local static is initialised exactly once even when several
    // threads ask at the same time; the device lives until the process ends.
    static QXDevice* const device = new QXDevice(Kind::cpu, "CPU", std::thread::hardware_concurrency());
    return device;
}
