/*
 * Carries display requests and finished frames between a presentation layer and its DKLayer. A
 * request sets a pending flag and posts one task to the main run loop, which displays the layer,
 * commits, and moves the newest frame into the DKLayer; a frame inserted on its own needs only
 * that last step. Posted tasks hold a weak reference to alive_ and do nothing once the binding is
 * gone. While observing, headroom changes and Qt screen signals both lead to one check, which may
 * end the observation or move it to another screen.
 */
#include <VantrelLayerView/QXLayerBinding.h>

#include <DKFoundation/RunLoop.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <QObject>

#include <map>
#include <vector>

uint32_t QXQtScreen::displayID() const {
    const auto screens = QGuiApplication::screens();
    const auto index = screens.indexOf(screen_);
    // A screen Qt no longer lists has index -1 and reports 0, while the first screen reports 1.
    return index < 0 ? 0 : uint32_t(index + 1);
}

void QXQtScreen::setMaximumHeadroom(float headroom) {
    // Exchanging in one step means that two threads setting the same new value notify the
    // observers once.
    if (headroom_.exchange(headroom) == headroom) return;
    std::vector<std::function<void()>> told;
    {
        std::lock_guard guard(lock_);
        // Callbacks are copied under the lock and run later without it, because a callback can end
        // in removeObserver, which takes this same lock. A copied callback may therefore still run
        // after its removal.
        for (const auto& [key, changed] : observers_) told.push_back(changed);
    }
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [told = std::move(told)] {
        for (const auto& changed : told) changed();
    });
}

void QXQtScreen::addObserver(const void* key, std::function<void()> changed) {
    std::lock_guard guard(lock_);
    observers_[key] = std::move(changed);
}

void QXQtScreen::removeObserver(const void* key) {
    std::lock_guard guard(lock_);
    observers_.erase(key);
}

QXQtScreen* QXQtScreen::of(QScreen* screen) {
    if (!screen) return nullptr;
    // The map is never deleted, so the pointers handed out stay valid until the process ends.
    static auto* screens = new std::map<QScreen*, std::unique_ptr<QXQtScreen>>();
    auto& entry = (*screens)[screen];
    if (!entry) entry = std::make_unique<QXQtScreen>(screen);
    return entry.get();
}

QXLayerBinding::QXLayerBinding(std::shared_ptr<QXLayer> layer, std::shared_ptr<DKLayer> target, QWidget* view)
    : layer_(std::move(layer)), target_(std::move(target)), view_(view) {
    layer_->setHost(this);
    // The window system shows the frame with its first row at the top.
    layer_->setContentsAreFlipped(false);
    // Passes on the initial geometry; if the size differs from the layer's own, the first display
    // is queued, not drawn here.
    update();
}

QXLayerBinding::~QXLayerBinding() {
    *alive_ = false;
    stopObserving();
    // The layer is shared and may outlive the binding, so it must not keep this pointer.
    layer_->setHost(nullptr);
}

void QXLayerBinding::update() {
    const GXRect bounds = target_->bounds();
    // Read before setBounds, or the size comparison at the end would find no change.
    const GXRect old = layer_->bounds();
    layer_->setContentsScale(target_->contentsScale());
    layer_->setBounds(bounds);
    const bool visible = !target_->isHidden() && bounds.size.width > 0 && bounds.size.height > 0;
    // Only a change of visibility is reported, and an empty size counts as hidden.
    if (visible != visible_) {
        visible_ = visible;
        layer_->didBecomeVisible(visible);
    }
    if (old.size.width != bounds.size.width || old.size.height != bounds.size.height) setNeedsDisplay();
}

void QXLayerBinding::displayNow() {
    // Cleared before drawing, so a request made during the display posts a new task and is not
    // lost.
    displayPending_ = false;
    layer_->display();
    // The window shows what the display committed.
    QXLayer::commitTransaction();
    showNewestFrame();
}

void QXLayerBinding::showNewestFrame() {
    // Cleared before the frame is taken, so a frame that arrives just afterwards posts its own
    // task.
    framePending_ = false;
    if (auto frame = layer_->takeFrame()) {
        target_->setContents(DKLayer::preparedContents(*frame));
        ++shownFrames_;
    }
}

QXScreen* QXLayerBinding::screen() {
    // A widget has no window handle until its native window exists, so the screen can be null
    // early on.
    if (!view_ || !view_->window() || !view_->window()->windowHandle()) return nullptr;
    return QXQtScreen::of(view_->window()->windowHandle()->screen());
}

void QXLayerBinding::frameInserted() {
    if (framePending_.exchange(true)) return;
    std::weak_ptr<bool> alive = alive_;
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [this, alive] {
        if (alive.lock()) showNewestFrame();
    });
}

void QXLayerBinding::setNeedsDisplay() {
    if (displayPending_.exchange(true)) return;
    std::weak_ptr<bool> alive = alive_;
    dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, [this, alive] {
        // The flag is tested again because a direct displayNow may have served the request
        // already, which saves a second drawing.
        if (alive.lock() && displayPending_) displayNow();
    });
}

void QXLayerBinding::observeDisplayHeadroom(bool start) {
    std::weak_ptr<bool> alive = alive_;
    auto change = [this, alive, start] {
        if (!alive.lock()) return;
        if (start) startObserving();
        else stopObserving();
    };
    // On the main thread the change takes effect before the call returns; from elsewhere it waits
    // for the run loop.
    if (dk::RunLoop::main().isCurrent()) change();
    else dk::RunLoop::main().perform(0, {dk::RunLoop::commonModes}, change);
}

void QXLayerBinding::startObserving() {
    auto* screen = static_cast<QXQtScreen*>(this->screen());
    // Outside a window there is no screen to follow.
    if (!screen || observed_) return;
    observed_ = screen;
    std::weak_ptr<bool> alive = alive_;
    screen->addObserver(this, [this, alive] {
        if (alive.lock()) screenParametersChanged();
    });
    // Serves as the context of the connections below, so deleting it removes them together.
    connections_ = new QObject();
    auto changed = [this] { screenParametersChanged(); };
    QWindow* window = view_->window()->windowHandle();
    QObject::connect(window, &QWindow::screenChanged, connections_, changed);
    QScreen* qt = screen->screen();
    QObject::connect(qt, &QScreen::geometryChanged, connections_, changed);
    QObject::connect(qt, &QScreen::physicalDotsPerInchChanged, connections_, changed);
    QObject::connect(qt, &QScreen::logicalDotsPerInchChanged, connections_, changed);
    QObject::connect(qt, &QScreen::refreshRateChanged, connections_, changed);
}

void QXLayerBinding::stopObserving() {
    if (!observed_) return;
    observed_->removeObserver(this);
    observed_ = nullptr;
    // Deleting the owner of the connections cuts them.
    delete connections_;
    connections_ = nullptr;
}

void QXLayerBinding::screenParametersChanged() {
    if (!observed_) return;
    if (!layer_->displayHeadroomMayHaveChanged()) {
        stopObserving();
        return;
    }
    // The window may have moved to another screen: follow that one from now on.
    auto* screen = static_cast<QXQtScreen*>(this->screen());
    if (screen != observed_) {
        // The observer and connections belong to the old screen, so they are dropped before
        // starting again. With no new screen, startObserving returns early and observation stays
        // off.
        stopObserving();
        startObserving();
    }
}
