#include <DKInterface/DKLayerView.h>

#include <DKInterface/DKQtConversions.h>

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

DKLayerView::~DKLayerView() { root_->setChangeHandler(nullptr); }

QImage DKLayerView::renderedImage(double pixelRatio) const {
    const auto width = size_t(std::ceil(this->width() * pixelRatio));
    const auto height = size_t(std::ceil(this->height() * pixelRatio));
    auto context = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    if (!context) return {};
    // The tree draws y down in points; the context's base space is y up in pixels.
    context->scaleCTM(1, -1);
    context->translateCTM(0, -double(height));
    context->scaleCTM(pixelRatio, pixelRatio);
    root_->render(*context);
    QImage image = DKQImageFromGXImage(context->makeImage());
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

void DKLayerView::paintEvent(QPaintEvent*) {
    const QImage image = renderedImage(devicePixelRatioF());
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image);
}

void DKLayerView::resizeEvent(QResizeEvent* event) {
    root_->setFrame(GXRect(0, 0, event->size().width(), event->size().height()));
    QWidget::resizeEvent(event);
}
