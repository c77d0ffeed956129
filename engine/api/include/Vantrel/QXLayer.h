#pragma once

// Presentation layers: a layer that shows a display list its draw callback records,
// rendered into a frame and handed to the window system through an image queue, or, for a
// small layer, drawn with other small layers into a shared surface. The window system's
// side is the layer's host: it gives the layer its geometry and visibility, calls display()
// when asked to, commits the thread's transaction (commitTransaction: small layers' frames
// are drawn when it commits) and shows the frame takeFrame() hands out.
//
// Animations run on the process's animation timer: a handler is called once, at a time on
// the media clock, at a refresh of the screen that shows the layer; a handler that wants
// the next frame schedules itself again.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDevice.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/VantrelExport.h>

#include <DKFoundation/Clock.h>
#include <DKFoundation/RunLoop.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QXAnimationHandlerBridge;

// A screen layers are shown on. Its refreshes are timed on the run loop of the thread the
// animation timer gives it.
class VANTREL_EXPORT QXScreen {
public:
    virtual ~QXScreen();
    virtual uint32_t displayID() const { return 0; }
    // The largest colour component value the screen shows (1 for standard range).
    virtual float maximumHeadroom() const { return 1; }
};

class VANTREL_EXPORT QXAnimationHandler {
public:
    QXAnimationHandler();
    // Cancels what the handler had scheduled.
    virtual ~QXAnimationHandler();
    QXAnimationHandler(const QXAnimationHandler&) = delete;
    QXAnimationHandler& operator=(const QXAnimationHandler&) = delete;

    virtual void runAnimationAtTime(double time) = 0;

    // Calls the handler once at the time, on the screen (none: the fallback timer).
    void schedule(QXScreen* screen, double time, float maxVelocityInPixels);
    void cancel();

    // The media clock's seconds; tests may put a manual clock in its place (none puts the
    // system clock back). The animation threads then run where startThread says: by
    // default each on a thread of its own; a test may attach them to its own run loop.
    static double mediaTime();
    static void setMediaClock(std::shared_ptr<dk::Clock> clock);
    static void attachAnimationThreadsTo(dk::RunLoop* loop);

private:
    std::shared_ptr<QXAnimationHandlerBridge> bridge_;
};

class VANTREL_EXPORT QXLayer {
public:
    class Host {
    public:
        virtual ~Host();
        virtual QXScreen* screen() { return nullptr; }
        // A new frame waits in the image queue; any thread.
        virtual void frameInserted() = 0;
        // The layer asks for display() again; any thread.
        virtual void setNeedsDisplay() = 0;
        virtual void observeDisplayHeadroom(bool) {}
        // The device the layer draws on while its own device is unset; none leaves the choice
        // to the display that shows the layer (its device is the process's default device
        // here). A host that wants the processor hands out QXNullDevice::sharedDevice().
        virtual QXDevice* defaultDevice() { return nullptr; }
    };

    using DrawCallback = std::function<void(QXLayer& layer, QXDisplayListRef list)>;

    struct CopyOptions {
        std::optional<double> scale;
        std::optional<bool> opaque, clearsBackground, promotesFramebuffer, disableIgnoreAlphaBlendModes;
        std::optional<std::array<float, 4>> clearColor;
    };
    using ImageHandler = std::function<void(std::optional<GXImage> image)>;

    static std::shared_ptr<QXLayer> make();
    ~QXLayer();
    QXLayer(const QXLayer&) = delete;
    QXLayer& operator=(const QXLayer&) = delete;

    void setHost(Host* host);
    void setDraw(DrawCallback draw);

    // The device frames and snapshots are drawn on; none until set, when the host's default
    // device draws them, else the device of the layer's display, else the process's default
    // device. A device that is no GPU (the null device) leaves the drawing to the processor;
    // a frame the GPU cannot draw gets the processor's pixels. Small layers are packed into
    // the shared surfaces of the device they draw on.
    QXDevice* device() const;
    void setDevice(QXDevice* device);

    GXRect bounds() const;
    void setBounds(GXRect bounds);
    double contentsScale() const;
    void setContentsScale(double scale);
    bool isOpaque() const;
    void setOpaque(bool opaque);
    bool contentsAreFlipped() const;
    void setContentsAreFlipped(bool flipped);
    void didBecomeVisible(bool visible);

    bool rendersAsynchronously() const;
    void setRendersAsynchronously(bool asynchronous);
    bool clearsBackground() const;
    void setClearsBackground(bool clears);
    std::array<float, 4> clearColor() const;
    void setClearColor(std::array<float, 4> color);
    float displayHeadroomLimit() const;
    void setDisplayHeadroomLimit(float limit);
    int64_t maxDrawableCount() const;
    void setMaxDrawableCount(int64_t count);
    // The colour mode frames are drawn for; setting it resets the pixel format to 0.
    QXColorMode colorMode() const;
    void setColorMode(QXColorMode mode);
    // The GPU pixel format frames are stored in (0: the colour mode's choice). A format no
    // shared surface can have stores 0.
    uint64_t pixelFormat() const;
    void setPixelFormat(uint64_t format);

    void display();
    // The newest frame, as the window shows it, once: of the image queue (older frames go
    // back), or of the shared surface region the layer shows. Taking it counts the commits
    // so far as displayed.
    std::optional<GXImage> takeFrame();
    // Commits the calling thread's presentation transaction: the work it batched runs (small
    // layers drawn together, frames of a layer group shown together).
    static void commitTransaction();
    void waitUntilAsyncRenderingCompleted();

    uint32_t displayID() const;
    float displayHeadroom() const;
    float effectiveDisplayHeadroom() const;
    bool displayHeadroomMayHaveChanged();

    void scheduleAnimation(QXAnimationHandler& handler, double time, float maxVelocityInPixels);

    // The handler runs once, on the run loop, never before this returns.
    void copyImageInRect(GXRect rect, const CopyOptions& options, dk::RunLoop& queue, ImageHandler handler);
    void renderInContext(::GXContext& context);

    void resetStatistics(uint64_t mask, double alpha);
    std::vector<std::pair<std::string, double>> statistics() const;

private:
    struct Internals;
    QXLayer();
    std::unique_ptr<Internals> internals_;
};
