#include <FacetryKitViews/IconCanvasView.h>

#include <FacetryKit/ZoomableView.h>
#include <FacetryKitViews/CanvasLayerHost.h>

#include <DKInterface/DKQtConversions.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace facetry {
namespace {

// The selection ring and the guides: one colour for all highlights.
const QColor selectionColor(10, 132, 255);

QPointF qt(GXPoint p) { return {p.x, p.y}; }

// A rectangle of logical points as the view shows it (the transform only scales and moves).
QRectF inView(const GXRect& logical, const GXAffineTransform& transform) {
    const GXPoint a = transform.apply(logical.origin);
    const GXPoint b = transform.apply(GXPoint(logical.maxX(), logical.maxY()));
    return QRectF(qt(a), qt(b)).normalized();
}

std::optional<GXRect> memberFrame(const SelectableIconMember& member, const GeometryResolutionContext& context) {
    if (auto layer = member.layer()) return layer->frame(context);
    if (auto group = member.group()) return group->boundingFrame(context);
    return std::nullopt;
}

std::optional<CanvasKey> arrowKey(int key) {
    switch (key) {
    case Qt::Key_Up: return CanvasKey::upArrow;
    case Qt::Key_Down: return CanvasKey::downArrow;
    case Qt::Key_Left: return CanvasKey::leftArrow;
    case Qt::Key_Right: return CanvasKey::rightArrow;
    default: return std::nullopt;
    }
}

} // namespace

IconCanvasView::IconCanvasView(std::function<std::shared_ptr<IconComposition>()> composition,
                               std::function<RenderingConfiguration()> configuration, QWidget* parent)
    : QWidget(parent), composition_(std::move(composition)), configuration_(std::move(configuration)),
      root_(DKLayer::make()) {
    host_ = std::make_unique<CanvasLayerHost>(root_);
    // A picture that arrives asks for one repaint.
    host_->setPictureHandler([this] { update(); });
    setMinimumSize(64, 64);
}

IconCanvasView::IconCanvasView(std::shared_ptr<IconDocument> document,
                               std::function<RenderingConfiguration()> configuration, CanvasSelectionPort* selection,
                               QWidget* parent)
    : IconCanvasView([document] { return document->iconComposition(); }, std::move(configuration), parent) {
    selection_ = selection;
    document_ = std::move(document);
    setFocusPolicy(Qt::StrongFocus);
    const auto geometry = [this] { return configuration_().geometryContext(); };
    gesture_ = std::make_unique<CanvasPointerGesture>(
        CanvasPointerGesture::Environment{document_, selection_, [this] { return canvasTransform(); }, geometry,
                                          dk::Clock::system()});
    keyboard_ = std::make_unique<CanvasKeyboard>(
        CanvasKeyboard::Environment{document_, selection_, geometry,
                                    [] {
                                        // Qt gives the repeat rate in presses per second.
                                        const int rate =
                                            std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate());
                                        return CanvasKeyboard::KeyRepeatTimes{0.5, 1.0 / rate};
                                    },
                                    nullptr, gesture_.get()});
}

IconCanvasView::~IconCanvasView() = default;

void IconCanvasView::setZoomLevel(double level) {
    if (!std::isfinite(level)) return;
    const double clamped = std::clamp(level, minimumZoom, maximumZoom);
    if (clamped == zoomLevel_) return;
    zoomLevel_ = clamped;
    setNeedsUpdate();
}

void IconCanvasView::zoomIn() { setZoomLevel(ZoomSteps::zoomingIn(zoomLevel_)); }

void IconCanvasView::zoomOut() {
    const double width = configuration_().size().width;
    setZoomLevel(ZoomSteps::zoomingOut(zoomLevel_, width > 0 ? 10.0 / width : minimumZoom));
}

void IconCanvasView::setNeedsUpdate() {
    needsUpdate_ = true;
    update();
}

bool IconCanvasView::isDrawing() const { return host_->isDrawing(); }
int IconCanvasView::iconRenderCount() const { return host_->iconRenderCount(); }

GXRect IconCanvasView::visibleDocumentRect() const {
    // The document is always centred: the proposal is replaced by the centred rectangle.
    const GXRect document = host_->canvasLayer().frame();
    const GXRect proposed{0, 0, width() / zoomLevel_, height() / zoomLevel_};
    return constrainedClipBounds(proposed, document, true);
}

GXAffineTransform IconCanvasView::canvasTransform() const {
    const RenderingConfiguration configuration = configuration_();
    const GXRect document = host_->canvasLayer().frame();
    const GXRect chiclet = host_->canvasLayer().chicletLayer.frame();
    return zoomableViewTransform(configuration.platform().extendedCanvasSize().width, chiclet.size, document.size,
                                 visibleDocumentRect().origin, zoomLevel_);
}

void IconCanvasView::updateCanvasIfNeeded() {
    const double displayScale = devicePixelRatioF();
    // A screen of another scale gets a picture drawn for it.
    if (!needsUpdate_ && displayScale == drawnScale_) return;
    needsUpdate_ = false;
    drawnScale_ = displayScale;
    host_->update(LumaformContext(composition_(), configuration_()), displayScale, zoomLevel_ >= pixelatedZoom);
}

void IconCanvasView::paintEvent(QPaintEvent*) {
    // Changes since the last frame are drawn once, whatever their number.
    updateCanvasIfNeeded();
    QPainter painter(this);
    const RenderingConfiguration configuration = configuration_();
    painter.fillRect(
        rect(), DKQColorFromGXColor(configuration.background.backstopColor().gxColor()).value_or(QColor(Qt::white)));
    const GXRect visible = visibleDocumentRect();
    painter.save();
    painter.scale(zoomLevel_, zoomLevel_);
    painter.translate(-visible.minX(), -visible.minY());
    root_->paint(painter);
    painter.restore();
    if (selection_) paintOverlay(painter);
}

void IconCanvasView::paintOverlay(QPainter& painter) {
    const GXAffineTransform transform = canvasTransform();
    const GeometryResolutionContext context = configuration_().geometryContext();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The selection ring: a white line under the selection colour, just outside each frame.
    for (const auto& member : selection_->members()) {
        const auto frame = memberFrame(member, context);
        if (!frame) continue;
        const QRectF ring = inView(*frame, transform).adjusted(-2, -2, 2, 2);
        painter.setPen(QPen(Qt::white, 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ring);
        painter.setPen(QPen(selectionColor, 2));
        painter.drawRect(ring);
    }
    std::vector<LayoutGuide> guides = keyboard_->arrowKeyGuides();
    if (const auto& drag = gesture_->dragState()) {
        guides.insert(guides.end(), drag->layoutGuides.begin(), drag->layoutGuides.end());
        if (drag->dragSelectionRectInCanvasSpace) {
            const GXRect band = *drag->dragSelectionRectInCanvasSpace;
            painter.setPen(QPen(selectionColor, 1));
            painter.setBrush(QColor(selectionColor.red(), selectionColor.green(), selectionColor.blue(), 40));
            painter.drawRect(QRectF(band.minX(), band.minY(), band.width(), band.height()));
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (const auto& guide : guides) {
        const auto mapped = LayoutGuide::applying(guide, transform);
        if (!mapped) continue;
        for (const auto& [outset, color] : {std::pair{1.0, QColor(Qt::white)}, std::pair{0.5, selectionColor}}) {
            const GXRect r = mapped->drawnRect(outset);
            painter.fillRect(QRectF(r.minX(), r.minY(), r.width(), r.height()), color);
        }
    }
}

void IconCanvasView::trackModifiers(Qt::KeyboardModifiers modifiers) {
    if (!keyboard_) return;
    const CanvasModifierFlags flags{modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier)};
    if (flags != gesture_->activeModifierFlags) keyboard_->modifierKeysChanged(flags);
}

void IconCanvasView::mousePressEvent(QMouseEvent* event) {
    if (!gesture_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    trackModifiers(event->modifiers());
    const GXPoint at(event->position().x(), event->position().y());
    pressLocation_ = at;
    gesture_->dragChanged({at, at});
    update();
}

void IconCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!gesture_ || !pressLocation_) return QWidget::mouseMoveEvent(event);
    trackModifiers(event->modifiers());
    gesture_->dragChanged({*pressLocation_, GXPoint(event->position().x(), event->position().y())});
    // The moved members are drawn again before the next paint.
    setNeedsUpdate();
}

void IconCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (!gesture_ || !pressLocation_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    gesture_->dragEnded({*pressLocation_, GXPoint(event->position().x(), event->position().y())});
    pressLocation_.reset();
    setNeedsUpdate();
}

void IconCanvasView::keyPressEvent(QKeyEvent* event) {
    if (!keyboard_) return QWidget::keyPressEvent(event);
    trackModifiers(event->modifiers());
    CanvasKeyResult result = CanvasKeyResult::ignored;
    if (const auto key = arrowKey(event->key())) {
        result = keyboard_->handleArrowKey(*key, event->isAutoRepeat() ? CanvasKeyPhase::repeat : CanvasKeyPhase::down);
    } else if (event->key() == Qt::Key_Escape) {
        result = keyboard_->handleEscape();
    } else if (event->matches(QKeySequence::SelectAll)) {
        keyboard_->selectAllLayers();
        result = CanvasKeyResult::handled;
    } else if (event->matches(QKeySequence::ZoomIn)) {
        zoomIn();
        result = CanvasKeyResult::handled;
    } else if (event->matches(QKeySequence::ZoomOut)) {
        zoomOut();
        result = CanvasKeyResult::handled;
    }
    if (result == CanvasKeyResult::ignored) return QWidget::keyPressEvent(event);
    event->accept();
    setNeedsUpdate();
}

void IconCanvasView::keyReleaseEvent(QKeyEvent* event) {
    if (!keyboard_) return QWidget::keyReleaseEvent(event);
    trackModifiers(event->modifiers());
    const auto key = arrowKey(event->key());
    if (key && !event->isAutoRepeat() &&
        keyboard_->handleArrowKey(*key, CanvasKeyPhase::up) == CanvasKeyResult::handled) {
        return event->accept();
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace facetry
