/*
 * Shows a content widget in a popup frame above or below an anchor, kept within the screen's
 * available area, and reports once when it is hidden.
 */
#include <FacetryKitViews/PopoverFrame.h>

#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace facetry {

PopoverFrame::PopoverFrame(QWidget* anchor, QWidget* content, std::function<void()> closed)
    : QFrame(anchor, Qt::Popup), anchor_(anchor), content_(content), closed_(std::move(closed)) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
}

void PopoverFrame::present(Edge edge) {
    adjustSize();
    if (anchor_) {
        const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        // QRect::bottom() is the last row inside: an anchor at y 100 with height 20 gives 119, so
        // the frame starts at 120.
        QPoint origin(anchor.center().x() - width() / 2,
                      edge == Edge::bottom ? anchor.bottom() + 1 : anchor.top() - height());
        if (const QScreen* screen = anchor_->screen()) {
            const QRect available = screen->availableGeometry();
            // The inner max keeps the clamp's bounds in order when the frame is wider than the
            // screen; its left edge then wins.
            origin.setX(
                std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
            origin.setY(
                std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - height())));
        }
        move(origin);
    }
    show();
}

void PopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Emptied before the call, so a further hide cannot report twice.
    if (auto closed = std::exchange(closed_, nullptr)) closed();
    close();
}

} // namespace facetry
