#pragma once

// The engine's device object: the one place where drawing work of the process
// is sent. The process shares one default device, made on first use and kept
// for the life of the process.
//
// The default device is a Vulkan GPU where one can be used and the engine's CPU
// path otherwise, so there is always a device to hand to a renderer; callers
// never have to stop for want of one. The switch QX_DEVICE ("cpu" or "vulkan")
// forces the choice; a forced Vulkan device that cannot be made falls back to
// the CPU, with the reason in the error log.
//
// Handing the device out costs nothing: which device it is, and the opening of
// the GPU behind it, are decided the first time kind(), name() or concurrency()
// is asked, so a process that only passes the device on never loads a driver.

#include <Vantrel/VantrelExport.h>

#include <string>

class VANTREL_EXPORT QXDevice {
public:
    enum class Kind {
        // Drawing runs on the processor, over the 2-D graphics library.
        cpu,
        // Drawing work goes to a GPU through Vulkan (a software driver counts).
        vulkan,
    };

    // The process-wide device, created once (thread-safely) and never released.
    static QXDevice* sharedDefaultDevice();

    QXDevice(const QXDevice&) = delete;
    QXDevice& operator=(const QXDevice&) = delete;

    Kind kind() const;
    // A readable name for diagnostics ("CPU", or the GPU's name).
    const std::string& name() const;
    // How many drawing threads the device spreads work over (at least 1).
    unsigned concurrency() const;
    // Why the device is not a GPU: the switch, or what kept Vulkan from being used;
    // empty for a GPU device.
    const std::string& cpuReason() const;

private:
    struct State;
    explicit QXDevice(State* state);
    const State& decided() const;

    State* state_;
};
