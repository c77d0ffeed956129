#pragma once

// Shows an engine presentation layer in a DKLayer tree. The binding is the layer's host:
// it passes the DKLayer's size, contents scale and visibility on, displays the layer on
// the main run loop when the layer asks for it, and puts each frame the layer's image
// queue receives into the DKLayer as its contents. The DKLayer is touched only on the main
// thread; the layer may present from any thread.
//
// The screen a binding reports is the Qt screen of the window that shows its view; layers
// outside a window have none.

#include <Vantrel/QXLayer.h>

#include <DKInterface/DKLayer.h>

#include <atomic>
#include <memory>

class QScreen;
class QWidget;

class QXQtScreen final : public QXScreen {
public:
    explicit QXQtScreen(QScreen* screen) : screen_(screen) {}
    // The screen's place among the application's screens, from 1.
    uint32_t displayID() const override;
    // Qt reports standard range on this platform's screens.
    float maximumHeadroom() const override { return 1.0f; }
    QScreen* screen() const { return screen_; }

    // One object per Qt screen, for the life of the application.
    static QXQtScreen* of(QScreen* screen);

private:
    QScreen* screen_;
};

class QXLayerBinding final : public QXLayer::Host {
public:
    // `view`, when given, is the widget whose window decides the screen.
    QXLayerBinding(std::shared_ptr<QXLayer> layer, std::shared_ptr<DKLayer> target, QWidget* view = nullptr);
    ~QXLayerBinding() override;
    QXLayerBinding(const QXLayerBinding&) = delete;
    QXLayerBinding& operator=(const QXLayerBinding&) = delete;

    const std::shared_ptr<QXLayer>& layer() const { return layer_; }
    const std::shared_ptr<DKLayer>& target() const { return target_; }

    // Passes the DKLayer's bounds, contents scale and visibility to the layer; a change of
    // size asks for a display. Main thread.
    void update();
    // Displays the layer now and shows its frame. Main thread.
    void displayNow();
    // How many frames reached the DKLayer.
    int shownFrames() const { return shownFrames_; }

    QXScreen* screen() override;
    void frameInserted() override;
    void setNeedsDisplay() override;
    void observeDisplayHeadroom(bool start) override;

private:
    void showNewestFrame();

    std::shared_ptr<QXLayer> layer_;
    std::shared_ptr<DKLayer> target_;
    QWidget* view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::atomic<bool> displayPending_{false};
    std::atomic<bool> framePending_{false};
    bool visible_ = false;
    int shownFrames_ = 0;
};
