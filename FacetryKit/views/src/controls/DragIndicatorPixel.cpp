/*
 * Puts an almost transparent one-pixel child at the centre of a row and shows or hides it as a
 * shared workaround object's nonce changes. The constructor creates the pixel, watches the row's
 * events and subscribes to the nonce notification; follow() then brings position, visibility and
 * repaint up to date on each change. The subscription ends with the modifier, which the row owns
 * as its QObject parent.
 */
#include <FacetryKitViews/DragIndicatorPixel.h>

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace facetry {

namespace {

// Drawn, but too faint for any screen to show.
class FaintPixel final : public QWidget {
public:
    explicit FaintPixel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        resize(1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor faint(Qt::black);
        faint.setAlphaF(0.0001f);
        QPainter(this).fillRect(rect(), faint);
    }
};

} // namespace

WithDragIndicatorDrawBugWorkaroundPixelModifier::WithDragIndicatorDrawBugWorkaroundPixelModifier(
    QWidget& row, DragIndicatorDrawBugWorkaround& workaround)
    : QObject(&row), row_(&row), pixel_(new FaintPixel(&row)), workaround_(workaround) {
    // Behind the row's own content.
    pixel_->lower();
    row.installEventFilter(this);
    token_ = workaround.notificationCenter().observe(DragIndicatorDrawBugWorkaround::nonceDidChangeNotification,
                                                     &workaround, [this](const dk::Notification&) { follow(); });
    // Called once by hand, since the notification reports only later changes.
    follow();
}

WithDragIndicatorDrawBugWorkaroundPixelModifier::~WithDragIndicatorDrawBugWorkaroundPixelModifier() {
    // The observer captures this, so it must be gone before the object is.
    token_->cancel();
}

bool WithDragIndicatorDrawBugWorkaroundPixelModifier::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Resize && pixel_ && row_) pixel_->move(row_->rect().center());
    return false;
}

void WithDragIndicatorDrawBugWorkaroundPixelModifier::follow() {
    if (!row_ || !pixel_) return;
    pixel_->move(row_->rect().center());
    pixel_->setVisible(DragIndicatorDrawBugWorkaround::showsPixel(workaround_.nonce()));
    row_->update();
}

} // namespace facetry
