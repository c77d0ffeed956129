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
//
// Besides the default device there is one device per GPU that Vulkan lists and
// drawing can use, made at its first request and kept for the life of the
// process. The engine runs headless: it has no connection to a display server
// that could say which GPU drives which display, so every display is served by
// the default device.

#include <Vantrel/VantrelExport.h>

#include <cstdint>
#include <string>
#include <vector>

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
    // Whether Vulkan lists at least one GPU that drawing can use; asked once.
    static bool isSupported();
    // The device of a usable GPU, numbered in the order the process prefers them
    // (the default device, when it is a GPU, is number 0's); the same object at
    // every request, even when threads race to make it. Null past the last GPU or
    // when it cannot be opened.
    static QXDevice* sharedDevice(unsigned index);
    // Every device made so far: the default device once it was decided, then the
    // GPUs' in the order they were made.
    static std::vector<QXDevice*> allDevices();
    // The device that drives a display (0 the main one): the default device.
    static QXDevice* sharedDeviceForDisplay(uint32_t display);
    // Drops everything every device keeps for reuse; see purgeResources().
    static void purgeAllResources();

    // GPU priorities (0-255) of drawing work, read as noPriority when unset; setting
    // 256 or more clears them. A submission takes its own priority, else the
    // device's, else the process's default, else the queue's own.
    static constexpr uint64_t noPriority = 0x7fffffffffffffffull;
    static uint64_t defaultGPUPriority();
    static void setDefaultGPUPriority(uint64_t priority);
    static uint64_t defaultBackgroundGPUPriority();
    static void setDefaultBackgroundGPUPriority(uint64_t priority);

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
    // Drops everything a GPU device keeps for reuse (pooled buffers, textures and
    // heaps, pipelines, built-in textures), to be made again on demand; nothing on
    // the CPU device. The caller keeps it from running while the device draws.
    void purgeResources();
    uint64_t GPUPriority() const;
    void setGPUPriority(uint64_t priority);
    uint64_t backgroundGPUPriority() const;
    void setBackgroundGPUPriority(uint64_t priority);

private:
    struct State;
    friend struct QXDeviceAccess;
    friend class QXNullDevice;
    explicit QXDevice(State* state);
    const State& decided() const;

    State* state_;
};

// The device of drawing on the processor, whatever GPUs there are: a host that wants its
// layers drawn without a GPU hands it out as their default device. Its kind is cpu.
class VANTREL_EXPORT QXNullDevice final : public QXDevice {
public:
    // One shared instance, made on first use and kept for the life of the process.
    static QXNullDevice* sharedDevice();

private:
    QXNullDevice();
};
