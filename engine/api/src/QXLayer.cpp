/*
 * Connects the public layer, screen and animation handler classes to the engine's presentation
 * code. Most layer calls go straight to the engine layer held in Internals, while bridge objects
 * carry the engine's callbacks back to the public host, screen or handler. Displaying, copying an
 * image and rendering into a context first choose a device, which also selects the surfaces that
 * small layers share. The host then collects frames with takeFrame, and each frame taken advances
 * the commit count that the engine can wait on. The bridges keep plain pointers, so the order in
 * which they are attached and cut off matters.
 */
#include <Vantrel/QXLayer.h>

#include "QXDeviceAccess.h"
#include "ScreenBridge.h"

#include "displaylist/List.h"
#include "presentation/AnimationTimer.h"
#include "presentation/Layer.h"
#include "presentation/LayerSurfaces.h"
#include "presentation/MediaClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using QX::Presentation::AnimationTimer;

namespace {

// The engine's view of a public screen.
class ScreenBridge final : public QX::Presentation::Screen {
public:
    // Holds a reference and no copy of the values, so the display ID and headroom are read from
    // the public screen at each call.
    explicit ScreenBridge(QXScreen& screen) : screen_(screen) {}
    uint32_t display_id() const override { return screen_.displayID(); }
    float maximum_headroom() const override { return screen_.maximumHeadroom(); }

private:
    QXScreen& screen_;
};

// One bridge per public screen, kept for the life of the process: the timer knows screens
// by identity.
QX::Presentation::Screen* engine_screen(QXScreen* screen) {
    if (!screen) return nullptr;
    static std::mutex lock;
    // The vector is never deleted, so bridges handed out stay usable even while static objects are
    // being destroyed. Each bridge has its own allocation, which keeps its address fixed when the
    // vector grows.
    static auto* bridges = new std::vector<std::pair<QXScreen*, std::unique_ptr<ScreenBridge>>>();
    // Held over both the search and the insertion, so two threads asking for the same new screen
    // get the same bridge.
    std::lock_guard guard(lock);
    for (auto& [known, bridge] : *bridges)
        if (known == screen) return bridge.get();
    bridges->emplace_back(screen, std::make_unique<ScreenBridge>(*screen));
    return bridges->back().second.get();
}

} // namespace

QX::Presentation::Screen* QX::screen_for(QXScreen* screen) { return engine_screen(screen); }

QXScreen::~QXScreen() = default;

// The engine's view of a public handler; cut off when the handler goes.
class QXAnimationHandlerBridge final : public QX::Presentation::AnimationHandler {
public:
    explicit QXAnimationHandlerBridge(QXAnimationHandler* owner) : owner_(owner) {}
    void run_animation_at_time(double time) override {
        // The lock stays held while the owner runs. A detach() from another thread therefore waits
        // for the callback to end, and a later run finds a null owner and does nothing.
        std::lock_guard guard(lock_);
        if (owner_) owner_->runAnimationAtTime(time);
    }
    void detach() {
        std::lock_guard guard(lock_);
        owner_ = nullptr;
    }

private:
    // Recursive because a callback may lead to detach() on its own thread, for instance by
    // destroying the handler; a plain mutex would deadlock there.
    std::recursive_mutex lock_;
    QXAnimationHandler* owner_;
};

QXAnimationHandler::QXAnimationHandler() : bridge_(std::make_shared<QXAnimationHandlerBridge>(this)) {}

QXAnimationHandler::~QXAnimationHandler() {
    // Cancelling first takes the bridge off the timer; detaching then deals with a run that was
    // already under way or about to start. The bridge is shared, so it can outlive the handler for
    // that last call.
    AnimationTimer::shared().cancel(bridge_);
    bridge_->detach();
}

void QXAnimationHandler::schedule(QXScreen* screen, double time, float maxVelocityInPixels) {
    AnimationTimer::shared().set_handler(engine_screen(screen), time, maxVelocityInPixels, bridge_);
}

void QXAnimationHandler::cancel() { AnimationTimer::shared().cancel(bridge_); }

double QXAnimationHandler::mediaTime() { return QX::Presentation::media_time(); }

void QXAnimationHandler::setMediaClock(std::shared_ptr<dk::Clock> clock) {
    QX::Presentation::set_media_clock(std::move(clock));
}

void QXAnimationHandler::attachAnimationThreadsTo(dk::RunLoop* loop) {
    // With a null loop the environment stays at its defaults, which replaces whatever loop was
    // attached before. A given loop is captured as a plain pointer and must live as long as the
    // timer uses it.
    AnimationTimer::Environment environment;
    if (loop) {
        environment.start_thread = [loop](const std::shared_ptr<QX::Presentation::AnimationThread>& thread) {
            thread->attach(*loop);
        };
        environment.fallback_loop = loop;
    }
    AnimationTimer::shared().set_environment(std::move(environment));
}

// ---- Layers

class LayerHostBridge final : public QX::Presentation::LayerHost {
public:
    explicit LayerHostBridge(QXLayer::Host* host) : host_(host) {}
    QX::Presentation::Screen* screen() override { return engine_screen(host_->screen()); }
    void frame_inserted() override { host_->frameInserted(); }
    void set_needs_display() override { host_->setNeedsDisplay(); }
    void observe_display_headroom(bool start) override { host_->observeDisplayHeadroom(start); }

private:
    QXLayer::Host* host_;
};

// The commits of a public layer as its host shows them: the frames of every commit so far
// count as displayed once the host took the newest, and what changes after belongs to the
// next commit.
class HostLayerContext final : public QX::Presentation::LayerContext {
public:
    uint32_t current_commit_id() const override {
        std::lock_guard guard(lock_);
        return commit_;
    }
    bool wait_for_commit(uint32_t commit_id, double timeout) override {
        std::unique_lock guard(lock_);
        // Reads shown_ with the lock held, both in the direct poll and inside wait_for, which
        // checks it again after each wakeup and returns its final value on timeout.
        const auto shown = [&] { return shown_ >= commit_id; };
        // A timeout of zero or less just reports the present state without waiting.
        if (timeout <= 0) return shown();
        return taken_.wait_for(guard, std::chrono::duration<double>(timeout), shown);
    }
    void frame_taken() {
        {
            std::lock_guard guard(lock_);
            // The current commit becomes the shown one and the next begins. After the first frame
            // shown_ is 1 and commit_ is 2, so a wait for commit 1 succeeds and one for 2 keeps
            // waiting.
            shown_ = commit_++;
        }
        taken_.notify_all();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable taken_;
    // Starting one apart means that the first commit does not count as shown until a frame has
    // been taken.
    uint32_t commit_ = 1, shown_ = 0;
};

struct QXLayer::Internals {
    std::shared_ptr<QX::Presentation::Layer> layer = QX::Presentation::Layer::make();
    std::shared_ptr<HostLayerContext> context = std::make_shared<HostLayerContext>();
    // Owned here, while the engine layer is given a plain pointer to it. Whoever replaces or drops
    // the bridge must first point the layer elsewhere.
    std::unique_ptr<LayerHostBridge> host;
    Host* public_host = nullptr;
    mutable std::mutex device_lock;
    QXDevice* device = nullptr;

    // Hands the engine's layer the GPU of the device chosen now: the layer's own, else the
    // host's default, else the device of the display that shows the layer, else the
    // process's default device. Asked before each drawing, as the host's default and the
    // display may change. Only a device that is no GPU (the null device, or a default device
    // that fell back to the processor) leaves the drawing to the processor.
    void choose_device() {
        QXDevice* chosen;
        {
            // Covers just the copy of the pointer. The host is asked after the lock is gone, so
            // its defaultDevice() may call device() or setDevice() on this layer without
            // deadlocking.
            std::lock_guard guard(device_lock);
            chosen = device;
        }
        if (!chosen && public_host) chosen = public_host->defaultDevice();
        if (!chosen) {
            const uint32_t display = layer->display_id();
            // A display ID of 0 means that no display is known, and the choice falls through to
            // the process default.
            if (display != 0) chosen = QXDevice::sharedDeviceForDisplay(display);
        }
        if (!chosen) chosen = QXDevice::sharedDefaultDevice();
        QX::Vulkan::Device* gpu = chosen ? QXDeviceAccess::vulkan(*chosen) : nullptr;
        layer->set_device(gpu);
        // Small layers are packed into the shared surfaces of the device they draw on.
        layer->set_shared_surface_group(gpu ? &QX::Presentation::device_surface_group(*gpu)
                                            : &QX::Presentation::processor_surface_group(),
                                        context);
    }
};

QXLayer::Host::~Host() = default;

QXLayer::QXLayer() : internals_(std::make_unique<Internals>()) {
    // Small layers draw into the surfaces they share with other layers drawn on the processor.
    internals_->layer->set_shared_surface_group(&QX::Presentation::processor_surface_group(), internals_->context);
}

QXLayer::~QXLayer() {
    // The engine layer is shared and may outlive this object. Both the host pointer and the draw
    // callback lead back into it, so they are cleared before the members go.
    internals_->layer->set_host(nullptr);
    internals_->layer->set_draw({});
}

std::shared_ptr<QXLayer> QXLayer::make() { return std::shared_ptr<QXLayer>(new QXLayer()); }

void QXLayer::setHost(Host* host) {
    auto bridge = host ? std::make_unique<LayerHostBridge>(host) : nullptr;
    // The layer is switched to the new bridge before the next line destroys the old one, so it
    // does not hold a dangling pointer in between.
    internals_->layer->set_host(bridge.get());
    internals_->host = std::move(bridge);
    internals_->public_host = host;
}

void QXLayer::setDraw(DrawCallback draw) {
    // An empty callback is passed on as empty. Wrapped in the lambda below, it would look to the
    // engine like a real one and fail when called.
    if (!draw) {
        internals_->layer->set_draw({});
        return;
    }
    // Captures this without owning it, which is why the destructor clears the callback. The engine
    // list is passed on under its public reference type.
    internals_->layer->set_draw([this, draw = std::move(draw)](QX::Presentation::Layer&, QX::DisplayList::List& list) {
        draw(*this, reinterpret_cast<QXDisplayListRef>(&list));
    });
}

QXDevice* QXLayer::device() const {
    std::lock_guard guard(internals_->device_lock);
    return internals_->device;
}

// Only stores the choice. The engine layer gets the new GPU the next time choose_device runs, that
// is, at the next display, image copy or context rendering.
void QXLayer::setDevice(QXDevice* device) {
    std::lock_guard guard(internals_->device_lock);
    internals_->device = device;
}

GXRect QXLayer::bounds() const { return internals_->layer->bounds(); }
void QXLayer::setBounds(GXRect bounds) { internals_->layer->set_bounds(bounds); }
double QXLayer::contentsScale() const { return internals_->layer->contents_scale(); }
void QXLayer::setContentsScale(double scale) { internals_->layer->set_contents_scale(scale); }
bool QXLayer::isOpaque() const { return internals_->layer->is_opaque(); }
void QXLayer::setOpaque(bool opaque) { internals_->layer->set_opaque(opaque); }
bool QXLayer::contentsAreFlipped() const { return internals_->layer->contents_are_flipped(); }
void QXLayer::setContentsAreFlipped(bool flipped) { internals_->layer->set_contents_are_flipped(flipped); }
void QXLayer::didBecomeVisible(bool visible) { internals_->layer->did_become_visible(visible); }

bool QXLayer::rendersAsynchronously() const { return internals_->layer->renders_asynchronously; }
void QXLayer::setRendersAsynchronously(bool asynchronous) { internals_->layer->renders_asynchronously = asynchronous; }
bool QXLayer::clearsBackground() const { return internals_->layer->clears_background; }
void QXLayer::setClearsBackground(bool clears) { internals_->layer->clears_background = clears; }
std::array<float, 4> QXLayer::clearColor() const { return internals_->layer->clear_color; }
void QXLayer::setClearColor(std::array<float, 4> color) { internals_->layer->clear_color = color; }
QXColorMode QXLayer::colorMode() const { return internals_->layer->color_mode(); }
void QXLayer::setColorMode(QXColorMode mode) { internals_->layer->set_color_mode(mode); }
uint64_t QXLayer::pixelFormat() const { return internals_->layer->pixel_format(); }
// Larger numbers become 0 instead of being cut down, since 0x100000001 would otherwise pass for
// format 1.
void QXLayer::setPixelFormat(uint64_t format) {
    // Numbers beyond 32 bits name no format.
    internals_->layer->set_pixel_format(format <= UINT32_MAX ? QX::PixelFormat(format) : 0);
}
float QXLayer::displayHeadroomLimit() const { return internals_->layer->display_headroom_limit; }
void QXLayer::setDisplayHeadroomLimit(float limit) { internals_->layer->display_headroom_limit = limit; }
int64_t QXLayer::maxDrawableCount() const { return internals_->layer->max_drawable_count(); }
void QXLayer::setMaxDrawableCount(int64_t count) { internals_->layer->set_max_drawable_count(count); }

void QXLayer::display() {
    internals_->choose_device();
    internals_->layer->display();
}

std::optional<GXImage> QXLayer::takeFrame() {
    // A layer with a queue gives its next queued frame; one without is asked for its part of a
    // shared surface.
    auto queue_layer = internals_->layer->queue_layer();
    std::optional<GXImage> frame = queue_layer ? queue_layer->queue->consume()
                                               : internals_->layer->take_subsurface_frame();
    // Counted just when a frame was really handed over. An empty poll must not advance the commit,
    // or waiters would take undelivered contents as shown.
    if (frame) internals_->context->frame_taken();
    return frame;
}

// Acts on the current transaction and not on this layer alone.
void QXLayer::commitTransaction() { QX::Presentation::Transaction::current().commit(); }

void QXLayer::waitUntilAsyncRenderingCompleted() { internals_->layer->wait_until_async_rendering_completed(); }

uint32_t QXLayer::displayID() const { return internals_->layer->display_id(); }
float QXLayer::displayHeadroom() const { return internals_->layer->display_headroom(); }
float QXLayer::effectiveDisplayHeadroom() const { return internals_->layer->effective_display_headroom(); }
bool QXLayer::displayHeadroomMayHaveChanged() { return internals_->layer->display_headroom_may_have_changed(); }

void QXLayer::scheduleAnimation(QXAnimationHandler& handler, double time, float maxVelocityInPixels) {
    // The screen comes from the host at the time of the call. Without a host it is null, and the
    // handler is scheduled with no particular screen.
    handler.schedule(internals_->public_host ? internals_->public_host->screen() : nullptr, time, maxVelocityInPixels);
}

void QXLayer::copyImageInRect(GXRect rect, const CopyOptions& options, dk::RunLoop& queue, ImageHandler handler) {
    QX::Presentation::Layer::CopyOptions engine;
    engine.scale = options.scale;
    engine.opaque = options.opaque;
    engine.clears_background = options.clearsBackground;
    engine.promotes_framebuffer = options.promotesFramebuffer;
    engine.disable_ignore_alpha_blend_modes = options.disableIgnoreAlphaBlendModes;
    engine.clear_color = options.clearColor;
    // The device is chosen here as well as in display(), so a copy works even when the layer has
    // not been displayed yet or its device has since changed.
    internals_->choose_device();
    internals_->layer->copy_image_in_rect(rect, engine, queue, std::move(handler));
}

void QXLayer::renderInContext(GXContext& context) {
    internals_->choose_device();
    internals_->layer->render_in_context(context);
}

void QXLayer::resetStatistics(uint64_t mask, double alpha) { internals_->layer->reset_statistics(mask, alpha); }

std::vector<std::pair<std::string, double>> QXLayer::statistics() const {
    std::vector<std::pair<std::string, double>> entries;
    for (const auto& entry : internals_->layer->statistics()) entries.emplace_back(entry.key, entry.value);
    return entries;
}
