#pragma once

// Shows an engine presentation layer in a DKLayer tree. The binding is the layer's host:
// it passes the DKLayer's size, contents scale and visibility on, displays the layer on
// the main run loop when the layer asks for it, and puts each frame the layer's image
// queue receives into the DKLayer as its contents. The DKLayer is touched only on the main
// thread; the layer may present from any thread.
//
// The screen a binding reports is the Qt screen of the window that shows its view; layers
// outside a window have none. While a layer follows the screen's headroom (it shows
// extended-range content up to what the display offers), the binding tells it whenever the
// screen's parameters may have changed: the window moved to another screen, the screen's
// geometry, resolution or refresh rate changed, or its headroom was set anew; the layer
// redraws when its frames no longer suit the display.

#include <Vantrel/QXLayer.h>

#include <DKInterface/DKLayer.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class QScreen;
class QWidget;

class QXQtScreen final : public QXScreen {
public:
    explicit QXQtScreen(QScreen* screen) : screen_(screen) {}
    // The screen's place among the application's screens, from 1.
    uint32_t displayID() const override;
    // Qt reports no headroom: standard range, unless the application, which may know the
    // display better, sets it. Setting a new value tells the screen's observers.
    float maximumHeadroom() const override { return headroom_.load(); }
    void setMaximumHeadroom(float headroom);
    QScreen* screen() const { return screen_; }

    // Called on the main thread after the headroom changed; the key removes it.
    void addObserver(const void* key, std::function<void()> changed);
    void removeObserver(const void* key);

    // One object per Qt screen, for the life of the application.
    static QXQtScreen* of(QScreen* screen);

private:
    QScreen* screen_;
    std::atomic<float> headroom_{1.0f};
    std::mutex lock_;
    std::map<const void*, std::function<void()>> observers_;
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
    // Starts or stops telling the layer of screen changes; any thread (the change is made on
    // the main thread).
    void observeDisplayHeadroom(bool start) override;
    bool isObservingDisplayHeadroom() const { return observed_ != nullptr; }
    // The screen's parameters may have changed: asks the layer, and stops observing when it
    // no longer follows the headroom. Main thread.
    void screenParametersChanged();

private:
    void showNewestFrame();
    void startObserving();
    void stopObserving();

    std::shared_ptr<QXLayer> layer_;
    std::shared_ptr<DKLayer> target_;
    QWidget* view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::atomic<bool> displayPending_{false};
    std::atomic<bool> framePending_{false};
    bool visible_ = false;
    int shownFrames_ = 0;
    // While observing: the screen told of headroom changes, and the owner of the Qt
    // connections to the window and its screen.
    QXQtScreen* observed_ = nullptr;
    QObject* connections_ = nullptr;
};
