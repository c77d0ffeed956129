#include <VantrelLayerView/QXLayerBinding.h>

#include <DKFoundation/RunLoop.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <map>

uint32_t QXQtScreen::displayID() const {
    const auto screens = QGuiApplication::screens();
    const auto index = screens.indexOf(screen_);
    return index < 0 ? 0 : uint32_t(index + 1);
}

QXQtScreen* QXQtScreen::of(QScreen* screen) {
    if (!screen) return nullptr;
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
    update();
}

QXLayerBinding::~QXLayerBinding() {
    *alive_ = false;
    layer_->setHost(nullptr);
}

void QXLayerBinding::update() {
    const GXRect bounds = target_->bounds();
    const GXRect old = layer_->bounds();
    layer_->setContentsScale(target_->contentsScale());
    layer_->setBounds(bounds);
    const bool visible = !target_->isHidden() && bounds.size.width > 0 && bounds.size.height > 0;
    if (visible != visible_) {
        visible_ = visible;
        layer_->didBecomeVisible(visible);
    }
    if (old.size.width != bounds.size.width || old.size.height != bounds.size.height) setNeedsDisplay();
}

void QXLayerBinding::displayNow() {
    displayPending_ = false;
    layer_->display();
    showNewestFrame();
}

void QXLayerBinding::showNewestFrame() {
    framePending_ = false;
    if (auto frame = layer_->takeFrame()) {
        target_->setContents(DKLayer::preparedContents(*frame));
        ++shownFrames_;
    }
}

QXScreen* QXLayerBinding::screen() {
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
        if (alive.lock() && displayPending_) displayNow();
    });
}

void QXLayerBinding::observeDisplayHeadroom(bool) {
    // Qt tells of no headroom changes on this platform: screens stay in standard range.
}
