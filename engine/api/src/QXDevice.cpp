#include <Vantrel/QXDevice.h>

#include "base/DefaultDevice.h"

#include <algorithm>

namespace {

QXDevice::Kind public_kind(QX::DeviceKind kind) {
    switch (kind) {
    case QX::DeviceKind::cpu: return QXDevice::Kind::cpu;
    }
    return QXDevice::Kind::cpu;
}

} // namespace

QXDevice::QXDevice(Kind kind, std::string name, unsigned concurrency)
    : kind_(kind), name_(std::move(name)), concurrency_(std::max(1u, concurrency)) {}

QXDevice* QXDevice::sharedDefaultDevice() {
    // A function-local static is initialised exactly once even when several
    // threads ask at the same time; the device lives until the process ends.
    static QXDevice* const device = [] {
        const QX::DeviceDescription& d = QX::default_device();
        return new QXDevice(public_kind(d.kind), d.name, d.concurrency);
    }();
    return device;
}
