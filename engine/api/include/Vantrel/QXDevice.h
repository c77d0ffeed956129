#pragma once

// The engine's device object: the one place where drawing work of the process
// is sent. The process shares one default device, made on first use and kept
// for the life of the process.
//
// On a machine without a GPU the default device is the engine's CPU path, so
// there is always a device to hand to a renderer; callers never have to stop
// for want of one.

#include <Vantrel/VantrelExport.h>

#include <string>

class VANTREL_EXPORT QXDevice {
public:
    enum class Kind {
        // Drawing runs on the processor, over the 2-D graphics library.
        cpu,
    };

    // The process-wide device, created once (thread-safely) and never released.
    static QXDevice* sharedDefaultDevice();

    QXDevice(const QXDevice&) = delete;
    QXDevice& operator=(const QXDevice&) = delete;

    Kind kind() const { return kind_; }
    // A readable name for diagnostics ("CPU").
    const std::string& name() const { return name_; }
    // How many drawing threads the device spreads work over (at least 1).
    unsigned concurrency() const { return concurrency_; }

private:
    QXDevice(Kind kind, std::string name, unsigned concurrency);

    Kind kind_;
    std::string name_;
    unsigned concurrency_;
};
