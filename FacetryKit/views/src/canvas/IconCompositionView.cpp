/*
 * Shows an icon composition in a widget, centred and fitted to its size. Setters only raise a flag
 * and schedule a repaint; painting then asks the layer host for a drawing if the flag is up or the
 * display scale has changed, and paints what the root layer holds at that moment. When the host
 * reports a picture, another repaint is scheduled, and that one paints without asking again.
 */
#include <FacetryKitViews/IconCompositionView.h>

#include <FacetryKitViews/CanvasLayerHost.h>

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace facetry {

// The smaller ratio wins, so neither side overflows: 100 by 50 in a 200 by 200 space scales by
// min(2, 4) = 2 and lands at (0, 50) as 200 by 100. The negated comparisons turn away NaN as well
// as zero and negative sizes.
GXRect aspectFittedRect(GXSize content, const GXRect& space) {
    if (!(content.width > 0) || !(content.height > 0) || space.isEmpty()) return GXRect::zero();
    const double scale = std::min(space.width() / content.width, space.height() / content.height);
    const double width = content.width * scale, height = content.height * scale;
    return {space.midX() - width / 2, space.midY() - height / 2, width, height};
}

IconCompositionView::IconCompositionView(std::shared_ptr<IconComposition> composition,
                                         RenderingConfiguration configuration, QWidget* parent)
    : QWidget(parent), composition_(std::move(composition)), configuration_(std::move(configuration)),
      root_(DKLayer::make()) {
    host_ = std::make_unique<CanvasLayerHost>(root_);
    host_->setPictureHandler([this] { update(); });
    setAutoFillBackground(true);
    applyColorScheme();
}

IconCompositionView::~IconCompositionView() = default;

void IconCompositionView::setRenderingConfiguration(RenderingConfiguration configuration) {
    configuration_ = std::move(configuration);
    // The window colours follow the rendition, so they are set again with each new configuration.
    applyColorScheme();
    setNeedsUpdate();
}

void IconCompositionView::setNeedsUpdate() {
    needsUpdate_ = true;
    update();
}

bool IconCompositionView::showsDarkColorScheme() const {
    switch (configuration_.validatedRendition()) {
    case Rendition::darkColor:
    case Rendition::darkTint:
    case Rendition::darkClear: return true;
    default: return false;
    }
}

void IconCompositionView::applyColorScheme() {
    QPalette scheme = palette();
    const bool dark = showsDarkColorScheme();
    scheme.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(246, 246, 246));
    scheme.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    setPalette(scheme);
}

GXRect IconCompositionView::iconRect() const {
    return aspectFittedRect(configuration_.size(), GXRect(0, 0, width(), height()));
}

bool IconCompositionView::isDrawing() const { return host_->isDrawing(); }

void IconCompositionView::paintEvent(QPaintEvent*) {
    const double displayScale = devicePixelRatioF();
    // A screen of another scale gets a picture drawn for it.
    if (needsUpdate_ || displayScale != drawnScale_) {
        needsUpdate_ = false;
        drawnScale_ = displayScale;
        host_->update(LumaformContext(composition_, configuration_), displayScale, false);
    }
    const GXRect target = iconRect();
    const GXRect canvas = host_->canvasLayer().frame();
    // An empty canvas would make the scale below divide by zero.
    if (target.isEmpty() || canvas.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Moving before scaling keeps the offset in widget units. A canvas 1024 wide shown in a target
    // 512 wide is then scaled by 0.5.
    painter.translate(target.minX(), target.minY());
    painter.scale(target.width() / canvas.width(), target.height() / canvas.height());
    root_->paint(painter);
}

} // namespace facetry
