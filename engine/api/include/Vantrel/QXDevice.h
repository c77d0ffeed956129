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

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXShader.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <DKFoundation/DKBase.h>
#include <DKFoundation/DKError.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dk {
class RunLoop;
}

// The keys of an image rendering's options (a dictionary with string keys).
// "deferRendering" (Boolean, synchronous call only): the rendering starts when the image's
// pixels are first asked for. "synchronousRendering" (Boolean, synchronous call only): render
// on the calling thread and wait. "scale" (number, default 1, above 0): pixels per unit of
// the rectangle. "colorMode" (number, default 0): the public colour mode. "colorSpace"
// (number): the output colour space. "targetHeadroom" (number, default 1; not finite counts
// as 0). "promotesFramebuffer" (Boolean, default true): raise the colour depth to what the
// drawing needs. "backgroundColor" (data of four 32-bit floats, straight): the colour the
// image is cleared to, default transparent black. "opaque" (Boolean): the drawing covers
// every pixel, so no alpha and no clear. "disableIgnoreAlphaBlendModes" (Boolean).
// "label" (string): the label of the rendering's GPU work. "GPUPriority" and
// "backgroundGPUPriority" are accepted, and a rendering takes the device's priorities: a
// Vulkan queue's priority is fixed when its device is made. "backgroundGPUMode" and
// "preferNativeFloatComponents" are accepted and change nothing.
VANTREL_EXPORT extern const char* const QXImageRendererDeferRendering;
VANTREL_EXPORT extern const char* const QXImageRendererSynchronousRendering;
VANTREL_EXPORT extern const char* const QXImageRendererScale;
VANTREL_EXPORT extern const char* const QXImageRendererColorMode;
VANTREL_EXPORT extern const char* const QXImageRendererColorSpace;
VANTREL_EXPORT extern const char* const QXImageRendererTargetHeadroom;
VANTREL_EXPORT extern const char* const QXImageRendererPromotesFramebuffer;
VANTREL_EXPORT extern const char* const QXImageRendererBackgroundColor;
VANTREL_EXPORT extern const char* const QXImageRendererOpaque;
VANTREL_EXPORT extern const char* const QXImageRendererBackgroundGPUMode;
VANTREL_EXPORT extern const char* const QXImageRendererDisableIgnoreAlphaBlendModes;
VANTREL_EXPORT extern const char* const QXImageRendererGPUPriority;
VANTREL_EXPORT extern const char* const QXImageRendererBackgroundGPUPriority;
VANTREL_EXPORT extern const char* const QXImageRendererLabel;
VANTREL_EXPORT extern const char* const QXImageRendererPreferNativeFloatComponents;

// An image a renderer made: its size is known at once, its pixels once the rendering ended.
// Copies share the rendering.
class VANTREL_EXPORT QXRenderedImage {
public:
    struct Rendering;
    explicit QXRenderedImage(std::shared_ptr<Rendering> rendering);

    size_t width() const;
    size_t height() const;
    // The pixels as a platform image. Waits for the rendering (starting a deferred one); none
    // when the rendering failed, or its pixels are deeper than 8 bits a component, which
    // the platform's images cannot hold.
    std::optional<GXImage> image() const;

private:
    std::shared_ptr<Rendering> rendering_;
};

// One-call rendering of a picture drawn into a display list: the drawing runs at once, on
// the calling thread, with the renderer as its thread's current device; the pixels are made
// by the device that renders (on the processor for a device without a GPU).
class VANTREL_EXPORT QXImageRenderer {
public:
    using Drawing = std::function<void(QXDisplayListRef list)>;
    using Completion = std::function<void(std::optional<GXImage> image)>;

    virtual ~QXImageRenderer();
    // The image of the rectangle, or none when the scale or the pixel size is not above 0 or
    // the colour mode is no mode (the drawing is then not called), or when a synchronous
    // rendering failed.
    std::optional<QXRenderedImage> renderImageInRect(GXRect rect, DKDictionaryRef options, const Drawing& renderer);
    // Returns at once; the handler runs later on the completion queue (the main run loop when
    // null) with the image, or none.
    void renderImageInRect(GXRect rect, DKDictionaryRef options, const Drawing& renderer, dk::RunLoop* completionQueue,
                           Completion handler);

protected:
    QXImageRenderer() = default;
    // The device that draws: the GPU device's object, or null for the processor.
    virtual class QXDevice* renderingDevice() = 0;
};

class VANTREL_EXPORT QXDevice : public QXImageRenderer {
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
    // The device of the first GPU that draws at low power (one built into the processor's
    // package, or a driver running on the processor), in the order Vulkan lists them;
    // otherwise, or when the process is told to draw on the processor, the default device.
    // Decided once.
    static QXDevice* sharedLowPowerDevice();
    // The capability family of the default device's GPU: 1 a driver drawing on the
    // processor, 2 a GPU sharing the processor's memory, 3 a GPU of its own, each one less
    // below Vulkan 1.3; 0 when the default device draws on the processor.
    static uint32_t tessalyGPUFamily();

    // The calling thread's current device (not retained), null until set. A renderer makes
    // itself current around the drawing it calls; QXDeviceSwapCurrent does the same for
    // other callers.
    static QXDevice* currentDevice();
    static void setCurrentDevice(QXDevice* device);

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
    // Ages what the device keeps for reuse a second from now, and again each second while
    // anything is left; calls within the second schedule nothing more. Nothing on the CPU
    // device.
    void collectResources();
    // Makes the device's pipelines for drawing into targets of the pixel format ahead of
    // use, in the background. Flag bit 0 adds those of passes that clip with a coverage
    // target; other bits are ignored. Nothing on the CPU device or for a format the GPU does
    // not draw into.
    void preloadColorFormat(uint32_t pixelFormat, uint32_t flags);
    // The pixel format a picture in the colour mode is rendered in on this device. Flag bit 0:
    // alpha is needed. Unless flag bit 1 is set, a display list with contents raises the
    // depth to what its drawing needs. 0 for the mode that is no mode (0xFFFFFFFF).
    uint32_t pixelFormatForColorMode(QXColorMode mode, QXDisplayListRef list, uint32_t flags);
    // For render-state identifiers (their text form; duplicates count once): format 0 the
    // JSON description of every pipeline they need on this device, format 1 the description
    // of each state; an empty list gives an empty list, any other format the list itself.
    std::vector<std::string> pipelineDescriptions(const std::vector<std::string>& identifiers, uint32_t format);

    // Compiles the shader's function for this device ahead of drawing: true when the
    // program exists afterwards; otherwise false with the error ("Missing shader type.",
    // code 5 of QXShaderErrorDomain, for a shader without a kind). The CPU device compiles
    // no programs: it checks that the function can be made of its library.
    bool compileShader(QXShaderRef shader, std::optional<DKError>* error = nullptr);
    // The same on the process's shader-compilation queue; the handler runs on the
    // completion queue (the main run loop when null) with the error, or none.
    void compileShader(QXShaderRef shader, dk::RunLoop* completionQueue,
                       std::function<void(std::optional<DKError>)> handler);

    uint64_t GPUPriority() const;
    void setGPUPriority(uint64_t priority);
    uint64_t backgroundGPUPriority() const;
    void setBackgroundGPUPriority(uint64_t priority);

protected:
    QXDevice* renderingDevice() override;

private:
    struct State;
    friend struct QXDeviceAccess;
    friend class QXNullDevice;
    explicit QXDevice(State* state);
    const State& decided() const;

    State* state_;
};

// Makes the device the calling thread's current device; returns the one it replaces.
VANTREL_EXPORT QXDevice* QXDeviceSwapCurrent(QXDevice* device);

// The device of drawing on the processor, whatever GPUs there are: a host that wants its
// layers drawn without a GPU hands it out as their default device. Its kind is cpu.
class VANTREL_EXPORT QXNullDevice final : public QXDevice {
public:
    // One shared instance, made on first use and kept for the life of the process.
    static QXNullDevice* sharedDevice();

protected:
    QXDevice* renderingDevice() override { return nullptr; }

private:
    QXNullDevice();
};
