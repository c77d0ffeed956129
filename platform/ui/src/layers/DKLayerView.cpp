/*
 * Shows a layer tree in a Qt widget: a change in the tree schedules a repaint, a resize reframes
 * the root, and one paint routine serves both screen and image.
 */
#include <DKInterface/DKLayerView.h>

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

DKLayerView::DKLayerView(QWidget* parent) : QWidget(parent), root_(DKLayer::make()) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    root_->setChangeHandler([this] {
        ++requestedUpdates_;
        update();
    });
}

// The handler captures this view, so it is detached before the view goes.
DKLayerView::~DKLayerView() { root_->setChangeHandler(nullptr); }

QImage DKLayerView::renderedImage(double pixelRatio) const {
    // Rounding up keeps a partly covered edge: width 101 at ratio 1.5 gives 152 pixels.
    QImage image(int(std::ceil(width() * pixelRatio)), int(std::ceil(height() * pixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root_->paint(painter);
    return image;
}

void DKLayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    root_->paint(painter);
}

void DKLayerView::resizeEvent(QResizeEvent* event) {
    root_->setFrame(GXRect(0, 0, event->size().width(), event->size().height()));
    QWidget::resizeEvent(event);
}
