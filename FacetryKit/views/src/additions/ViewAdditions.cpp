#include <FacetryKitViews/ViewAdditions.h>

#include <DKInterface/DKStandardCommands.h>

#include <QEvent>
#include <QWidget>

namespace facetry {

namespace {

// Watches its parent view's showing and hiding; goes with the view, and a
// view destroyed while shown goes away too.
class AppearanceWatcher final : public QObject {
public:
    AppearanceWatcher(QWidget& view, std::function<OnAppearWithCleanup::Cleanup()> onAppear)
        : QObject(&view), modifier_(std::move(onAppear)) {
        view.installEventFilter(this);
        if (view.isVisible()) modifier_.appear();
    }
    ~AppearanceWatcher() override { modifier_.disappear(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Spontaneous ones come from the window system (a window minimised or
        // restored); the view itself stays where it is.
        if (event->spontaneous()) return false;
        if (event->type() == QEvent::Show) modifier_.appear();
        if (event->type() == QEvent::Hide) modifier_.disappear();
        return false;
    }

private:
    OnAppearWithCleanup modifier_;
};

} // namespace

void onCommand(QWidget& view, const std::string& selector, std::optional<std::function<void()>> performIfPresent) {
    DKStandardCommands::setHandler(view, selector, performIfPresent ? std::move(*performIfPresent) : nullptr);
}

void onAppear(QWidget& view, std::function<OnAppearWithCleanup::Cleanup()> onAppear) {
    new AppearanceWatcher(view, std::move(onAppear));
}

} // namespace facetry
