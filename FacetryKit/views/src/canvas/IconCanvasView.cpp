#include <FacetryKitViews/IconCanvasView.h>
#include <FacetryKitViews/MenuRendering.h>

#include "CanvasOverlay.h"

#include <FacetryKit/CanvasHighlights.h>
#include <FacetryKit/ImageDropExtraction.h>
#include <FacetryKit/ImageResources.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKitViews/CanvasLayerHost.h>
#include <FacetryKitViews/ColorPanelBridge.h>

#include <DKInterface/DKDragAndDrop.h>
#include <DKInterface/DKErrorAlert.h>
#include <DKInterface/DKQtConversions.h>
#include <DKInterface/DKStandardCommands.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace facetry {
namespace {

std::optional<CanvasKey> arrowKey(int key) {
    switch (key) {
    case Qt::Key_Up: return CanvasKey::upArrow;
    case Qt::Key_Down: return CanvasKey::downArrow;
    case Qt::Key_Left: return CanvasKey::leftArrow;
    case Qt::Key_Right: return CanvasKey::rightArrow;
    default: return std::nullopt;
    }
}

// How long what waits for the canvas's picture waits at most, in milliseconds: a
// canvas covered or never painted must not hold the tiles back for good.
constexpr int afterPictureLimit = 300;

// The smallest document the canvas scrolls through: room to move the icon well
// away from the centre at every display scale.
constexpr double minimumDocumentSide = 1500;

} // namespace

// The view as the zoom rules see a scroll view: its magnification, what is visible
// and where the document lies. The view has no insets and moves without animation.
class IconCanvasView::ScrollPort final : public ZoomableScrollPort {
public:
    explicit ScrollPort(IconCanvasView& view) : view_(view) {}
    double magnification() const override { return view_.zoomLevel_; }
    GXRect clipBounds() const override { return view_.visibleDocumentRect(); }
    GXRect documentBounds() const override { return {GXPoint(0, 0), view_.documentSize()}; }
    EdgeInsets safeAreaInsets() const override { return {}; }
    GXRect safeAreaRect() const override { return frame(); }
    GXRect frame() const override { return {0, 0, double(view_.width()), double(view_.height())}; }
    void animateClipOrigin(GXPoint origin) override { view_.scrollTo(origin); }

private:
    IconCanvasView& view_;
};

IconCanvasView::IconCanvasView(std::function<std::shared_ptr<IconComposition>()> composition,
                               std::function<RenderingConfiguration()> configuration, QWidget* parent)
    : QWidget(parent), composition_(std::move(composition)), configuration_(std::move(configuration)),
      root_(DKLayer::make()), overlayPictures_(std::make_unique<OverlayPictureCache>()) {
    host_ = std::make_unique<CanvasLayerHost>(root_);
    // The icon's layers changed on screen (a picture laid in, a frame moved): the base
    // is painted again. An edit alone changes nothing there until its picture arrives.
    root_->setChangeHandler([this] { setNeedsBaseRepaint(); });
    // A picture that arrives asks for one repaint. What waits for it runs once that
    // paint has shown it, so that none of its work holds up the paint a person waits for.
    host_->setPictureHandler([this] {
        setNeedsBaseRepaint();
        if (!host_->isDrawing()) pictureToShow_ = true;
    });
    scrollPort_ = std::make_unique<ScrollPort>(*this);
    zoom_ = std::make_unique<ZoomCoordinator>(*scrollPort_,
                                              dk::Binding<double>([this] { return zoomLevel_; },
                                                                  [this](double level) { setZoomLevel(level); }),
                                              dk::Binding<bool>([this] { return isZooming_; },
                                                                [this](bool zooming) {
                                                                    isZooming_ = zooming;
                                                                    if (gesture_) gesture_->isZooming = zooming;
                                                                }));
    setMinimumSize(64, 64);
}

IconCanvasView::IconCanvasView(std::shared_ptr<IconDocument> document,
                               std::function<RenderingConfiguration()> configuration,
                               MemberSelectionCanvasPort* selection, QWidget* parent)
    : IconCanvasView([document] { return document->iconComposition(); }, std::move(configuration), parent) {
    selection_ = selection;
    document_ = std::move(document);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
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
    refreshCommandHandlers();
}

IconCanvasView::~IconCanvasView() {
    if (knobColorPanel_) knobColorPanel_->cancel();
}

// ---- Zoom and scrolling ------------------------------------------------------------

void IconCanvasView::setZoomLevel(double level) {
    // The point at the centre stays there, as a menu command expects.
    magnify(level, QPointF(width() / 2.0, height() / 2.0));
}

void IconCanvasView::magnify(double level, QPointF anchor) {
    if (!std::isfinite(level)) return;
    const double clamped = std::clamp(level, minimumZoom, maximumZoom);
    if (clamped == zoomLevel_) return;
    const GXRect visible = visibleDocumentRect();
    const GXPoint anchored(visible.minX() + anchor.x() / zoomLevel_, visible.minY() + anchor.y() / zoomLevel_);
    zoomLevel_ = clamped;
    clipOrigin_ = GXPoint(anchored.x - anchor.x() / zoomLevel_, anchored.y - anchor.y() / zoomLevel_);
    setNeedsUpdate();
}

void IconCanvasView::zoomIn() { setZoomLevel(ZoomSteps::zoomingIn(zoomLevel_)); }

void IconCanvasView::zoomOut() {
    const double width = configuration_().size().width;
    setZoomLevel(ZoomSteps::zoomingOut(zoomLevel_, width > 0 ? 10.0 / width : minimumZoom));
}

GXSize IconCanvasView::documentSize() const {
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1;
    const GXSize canvas = configuration_().platform().extendedCanvasSize();
    const GXSize frame = host_->canvasLayer().frame().size;
    return {std::max({minimumDocumentSide, 3 * canvas.width / scale, frame.width}),
            std::max({minimumDocumentSide, 3 * canvas.height / scale, frame.height})};
}

GXPoint IconCanvasView::canvasOrigin() const {
    // The chiclet, not the canvas layer, sits exactly at the document's centre:
    // the canvas transform counts from there.
    const GXSize document = documentSize();
    const GXRect chiclet = host_->canvasLayer().chicletLayer.frame();
    return {(document.width - chiclet.width()) / 2 - chiclet.minX(),
            (document.height - chiclet.height()) / 2 - chiclet.minY()};
}

GXRect IconCanvasView::constrainedVisibleRect(GXPoint origin) const {
    const GXRect proposed{origin.x, origin.y, width() / zoomLevel_, height() / zoomLevel_};
    const GXRect document{GXPoint(0, 0), documentSize()};
    GXRect visible = constrainedClipBounds(proposed, document, zoom_->shouldUnconditionallyCenterIcon());
    // Whole device pixels between the icon's pixels and the view's, so magnified
    // pixels stay crisp squares.
    const double pixels = zoomLevel_ * devicePixelRatioF();
    const GXPoint canvas = canvasOrigin();
    visible.origin = GXPoint(canvas.x - std::round((canvas.x - visible.minX()) * pixels) / pixels,
                             canvas.y - std::round((canvas.y - visible.minY()) * pixels) / pixels);
    return visible;
}

GXRect IconCanvasView::visibleDocumentRect() const { return constrainedVisibleRect(clipOrigin_); }

void IconCanvasView::scrollTo(GXPoint origin) {
    if (!origin.isFinite()) return;
    clipOrigin_ = constrainedVisibleRect(origin).origin;
    setNeedsBaseRepaint();
}

GXAffineTransform IconCanvasView::canvasTransform() const {
    const RenderingConfiguration configuration = configuration_();
    const GXRect chiclet = host_->canvasLayer().chicletLayer.frame();
    return zoomableViewTransform(configuration.platform().extendedCanvasSize().width, chiclet.size, documentSize(),
                                 visibleDocumentRect().origin, zoomLevel_);
}

void IconCanvasView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // A zoom by the wheel is a short pinch around the pointer.
        zoom_->willStartLiveMagnify();
        magnify(zoomLevel_ * std::exp2(event->angleDelta().y() / 480.0), event->position());
        zoom_->magnificationChanged();
        zoom_->didEndLiveMagnify();
        return event->accept();
    }
    zoom_->willStartLiveScroll();
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                        : QPointF(event->angleDelta()) / 8.0 * 2.0;
    const GXRect visible = visibleDocumentRect();
    scrollTo(GXPoint(visible.minX() - delta.x() / zoomLevel_, visible.minY() - delta.y() / zoomLevel_));
    if (event->phase() == Qt::NoScrollPhase || event->phase() == Qt::ScrollEnd) zoom_->didEndLiveScroll();
    event->accept();
}

bool IconCanvasView::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture: zoom_->willStartLiveMagnify(); break;
    case Qt::ZoomNativeGesture:
        magnify(zoomLevel_ * (1 + gesture->value()), gesture->position());
        zoom_->magnificationChanged();
        break;
    case Qt::EndNativeGesture:
        if (isZooming_) zoom_->didEndLiveMagnify();
        break;
    default: return QWidget::event(event);
    }
    event->accept();
    return true;
}

// ---- Drawing -----------------------------------------------------------------------

void IconCanvasView::setNeedsUpdate() {
    // Asked for after the canvas's own edits too, before the window hears of them.
    SharedRenderModels::compositionDidChange(composition_().get());
    needsUpdate_ = true;
    refreshCommandHandlers();
    cancelKnobColorPanelIfGone();
    followBaseOpacity();
    // The base shows the icon as drawn: it is painted again when the new picture (or a
    // new frame, or another background) reaches it, not at the edit.
    update();
}

void IconCanvasView::setNeedsBaseRepaint() {
    baseIsCurrent_ = false;
    // A change the paint itself makes (the layers laid out before the base) needs no other paint.
    if (!painting_) update();
}

bool IconCanvasView::isDrawing() const { return host_->isDrawing() || !afterPicture_.empty(); }

void IconCanvasView::afterPicture(std::function<void()> action) {
    const bool paintable = isVisible() && width() > 0 && height() > 0;
    if (!paintable || (!needsUpdate_ && !host_->isDrawing() && !pictureToShow_)) return action();
    afterPicture_.push_back(std::move(action));
    if (!afterPictureLimit_) {
        afterPictureLimit_ = new QTimer(this);
        afterPictureLimit_->setSingleShot(true);
        connect(afterPictureLimit_, &QTimer::timeout, this, [this] { runAfterPicture(); });
    }
    if (!afterPictureLimit_->isActive()) afterPictureLimit_->start(afterPictureLimit);
}

void IconCanvasView::runAfterPicture() {
    if (afterPictureLimit_) afterPictureLimit_->stop();
    // An action may ask for more; those wait for the next picture.
    auto actions = std::exchange(afterPicture_, {});
    for (auto& action : actions) action();
}

void IconCanvasView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // No paint comes to a hidden canvas: what waits for its picture goes on now.
    runAfterPicture();
}
int IconCanvasView::iconRenderCount() const { return host_->iconRenderCount(); }

void IconCanvasView::documentDidChange() {
    const bool drawnAsItStands = !needsUpdate_ && document_ && drawnChanges_ == document_->registeredChangeCount() &&
                                 drawnComposition_.lock() == composition_();
    if (!drawnAsItStands) return setNeedsUpdate();
    refreshCommandHandlers();
    cancelKnobColorPanelIfGone();
}

void IconCanvasView::updateCanvasIfNeeded() {
    const double displayScale = devicePixelRatioF();
    // A screen of another scale gets a picture drawn for it.
    if (!needsUpdate_ && displayScale == drawnScale_) return;
    needsUpdate_ = false;
    drawnScale_ = displayScale;
    const auto composition = composition_();
    drawnComposition_ = composition;
    drawnChanges_ = document_ ? std::optional(document_->registeredChangeCount()) : std::nullopt;
    host_->update(LumaformContext(composition, configuration_()), displayScale, zoomLevel_ >= pixelatedZoom);
    zoom_->setChicletSize(host_->canvasLayer().chicletLayer.frame().size);
}

void IconCanvasView::paintEvent(QPaintEvent*) {
    // Changes since the last frame are drawn once, whatever their number.
    painting_ = true;
    updateCanvasIfNeeded();
    painting_ = false;
    // What lies under the view was left as it was for an opaque base: a base that has
    // turned translucent since is drawn in the next paint, prepared for it.
    if (followBaseOpacity() && !baseIsOpaque()) {
        update();
        return;
    }
    const double scale = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * scale).toSize();
    if (!baseIsCurrent_ || base_.size() != pixels || base_.devicePixelRatio() != scale || baseLook_ != baseLook())
        paintBase(pixels, scale);
    // A paint for the overlay alone (the pointer marked another layer) only
    // copies the icon and the grid as they were drawn, inside the region asked for.
    QPainter painter(this);
    // An opaque base is copied, not blended: it covers all there was.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), base_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (selection_) paintOverlay(painter);
    if (pictureToShow_ && !host_->isDrawing()) {
        pictureToShow_ = false;
        if (!afterPicture_.empty())
            QMetaObject::invokeMethod(
                this, [this] { runAfterPicture(); }, Qt::QueuedConnection);
    }
}

void IconCanvasView::paintBase(QSize pixels, double scale) {
    if (base_.size() != pixels) base_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    base_.setDevicePixelRatio(scale);
    QPainter painter(&base_);
    baseLook_ = baseLook();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), baseLook_.backstop);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const GXRect visible = baseLook_.visible;
    const GXPoint canvas = baseLook_.canvasOrigin;
    painter.save();
    painter.scale(zoomLevel_, zoomLevel_);
    painter.translate(canvas.x - visible.minX(), canvas.y - visible.minY());
    root_->paint(painter);
    painter.restore();
    if (gridColor_) paintGrid(painter, visible);
    baseIsCurrent_ = true;
    ++basePaintCount_;
}

bool IconCanvasView::baseIsOpaque() const {
    // The base is painted to the view's size before it is drawn: its backstop decides.
    return baseLook().backstop.alpha() == 255;
}

bool IconCanvasView::followBaseOpacity() {
    // Nothing is painted under an opaque view: filling it first would only be painted over.
    const bool opaque = baseIsOpaque();
    if (opaque == testAttribute(Qt::WA_OpaquePaintEvent)) return false;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    return true;
}

IconCanvasView::BaseLook IconCanvasView::baseLook() const {
    const QColor backstop =
        DKQColorFromGXColor(configuration_().background.backstopColor().gxColor()).value_or(QColor(Qt::white));
    return {backstop, zoomLevel_, visibleDocumentRect(), canvasOrigin()};
}

void IconCanvasView::setGridColor(std::optional<GXColor> color) {
    gridColor_ = std::move(color);
    setNeedsBaseRepaint();
}

void IconCanvasView::paintGrid(QPainter& painter, const GXRect& visible) {
    const RenderingConfiguration configuration = configuration_();
    const Platform platform = configuration.platform();
    const ImageResource* grid =
        ImageResource::named(platform == Platform::Wristal ? "appicongrid.circle" : "appicongrid.square");
    const auto gridSize = grid ? grid->size() : std::nullopt;
    const double canvasWidth = platform.extendedCanvasSize().width;
    if (!gridSize || !(canvasWidth > 0) || !(gridSize->width > 0)) return;
    // As wide as the drawing is against the extended canvas, over the chiclet.
    const GXRect chiclet = host_->canvasLayer().chicletLayer.frame();
    const double factor = gridSize->width / canvasWidth;
    const GXSize drawn(factor * chiclet.width(), factor * chiclet.height());
    const GXSize document = documentSize();
    const QRectF target(zoomLevel_ * ((document.width - drawn.width) / 2 - visible.minX()),
                        zoomLevel_ * ((document.height - drawn.height) / 2 - visible.minY()), zoomLevel_ * drawn.width,
                        zoomLevel_ * drawn.height);
    const double scale = zoomLevel_ * devicePixelRatioF();
    const GXSize pixels(std::round(target.width() * devicePixelRatioF()),
                        std::round(target.height() * devicePixelRatioF()));
    if (gridImage_.size() != QSize(int(pixels.width), int(pixels.height)) || gridImageColor_ != gridColor_) {
        // Grey when the colour cannot be shown.
        const GXColor tint = DKQColorFromGXColor(*gridColor_) ? *gridColor_ : GXColor::genericGray(0.5);
        const auto picture = grid->image(drawn, scale, tint);
        if (!picture) return;
        gridImage_ = DKQImageForDisplay(*picture);
        gridImageColor_ = gridColor_;
        // A faint white halo keeps the lines readable over any part of the icon.
        gridHalo_ = gridImage_.copy();
        QPainter white(&gridHalo_);
        white.setCompositionMode(QPainter::CompositionMode_SourceIn);
        white.fillRect(gridHalo_.rect(), Qt::white);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(0.55 * 0.5);
    for (const QPointF offset : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
        painter.drawImage(target.translated(offset), gridHalo_);
    }
    painter.setOpacity(0.5);
    painter.drawImage(target, gridImage_);
    painter.restore();
}

void IconCanvasView::paintOverlay(QPainter& painter) {
    CanvasOverlayState state(configuration_());
    state.composition = composition_();
    state.selection = selection_->members();
    state.hoveredMember = gesture_->hoveredMember;
    state.canvasTransform = canvasTransform();
    state.zoomLevel = zoomLevel_;
    state.document = document_.get();
    state.showsHighlights = presentationState().showsHighlights();
    state.guides = keyboard_->arrowKeyGuides();
    if (const auto subject = gradientSubject()) {
        const auto centres = gradientKnobCentres();
        state.knobs = {{centres->first, subject->shownFill.primaryColor.gxColor()},
                       {centres->second, subject->shownFill.secondaryColor.gxColor()}};
        // The dragged knob's guides lie in view points already.
        if (draggedKnob_ && knobDragging_) {
            for (const auto& guide : draggedKnob_->currentGuides()) state.viewGuides.push_back(guide);
        }
    }
    if (const auto& drag = gesture_->dragState()) {
        state.rubberBand = drag->dragSelectionRectInCanvasSpace;
        state.guides.insert(state.guides.begin(), drag->layoutGuides.begin(), drag->layoutGuides.end());
    }
    paintCanvasOverlay(painter, state, *overlayPictures_, QSizeF(size()), devicePixelRatioF());
}

// ---- Pointer -----------------------------------------------------------------------

void IconCanvasView::trackModifiers(Qt::KeyboardModifiers modifiers) {
    if (!keyboard_) return;
    const CanvasModifierFlags flags{modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier)};
    if (flags != gesture_->activeModifierFlags) keyboard_->modifierKeysChanged(flags);
}

void IconCanvasView::hoverChanged(GXPoint viewPoint) {
    const GXPoint logical = canvasTransform().inverted().apply(viewPoint);
    std::optional<SelectableIconMember> hovered;
    if (logical.isFinite()) {
        const GeometryResolutionContext context = configuration_().geometryContext();
        for (const auto& layer : composition_()->flattenedLayers()) {
            if (layer->hitTest(logical, context)) {
                hovered = SelectableIconMember::layer(layer);
                break;
            }
        }
    }
    if (hovered == gesture_->hoveredMember) return;
    // Only the rings of the layer left and of the layer reached change.
    const QRect before = highlightBounds(gesture_->hoveredMember);
    gesture_->hoveredMember = hovered;
    update(before.united(highlightBounds(hovered)));
}

QRect IconCanvasView::highlightBounds(const std::optional<SelectableIconMember>& member) const {
    const RenderingConfiguration configuration = configuration_();
    const auto layer = member ? member->layer() : nullptr;
    const GeometryResolutionContext context = configuration.geometryContext();
    auto frame = layer ? layer->frame(context) : std::nullopt;
    // Without a frame the ring cannot be placed: the whole view.
    if (!frame) return member ? rect() : QRect();
    // The ring follows the asset's outline, which may reach past the layer's frame to its alignment frame.
    if (const auto alignment = layer->alignmentFrame(context)) frame = frame->unionWith(*alignment);
    const GXRect shown = canvasTransform().apply(*frame);
    if (!shown.origin.isFinite() || !std::isfinite(shown.width()) || !std::isfinite(shown.height())) return rect();
    // The ring lies outside the outline, a few points at most at any zoom; a
    // point more for antialiasing.
    const double canvasWidth = configuration.platform().extendedCanvasSize().width;
    const HighlightRing ring = highlightRing(HighlightStyle::hovered, zoomLevel_,
                                             canvasWidth > 0 ? configuration.size().width / canvasWidth : 1);
    const double outset = std::max(8.0, ring.clearance + ring.thickness) + 2;
    const QRectF bounds(shown.minX() - outset, shown.minY() - outset, shown.width() + 2 * outset,
                        shown.height() + 2 * outset);
    return bounds.toAlignedRect().intersected(rect());
}

std::optional<CanvasGradientSubject> IconCanvasView::gradientSubject() const {
    if (!selection_) return std::nullopt;
    return canvasGradientSubject(selection_->members(), configuration_().geometryContext(), canvasTransform());
}

std::optional<std::pair<GXPoint, GXPoint>> IconCanvasView::gradientKnobCentres() const {
    const auto subject = gradientSubject();
    if (!subject) return std::nullopt;
    const GXRect& frame = subject->subjectFrame;
    const auto at = [&](GXPoint unit) {
        return GXPoint(frame.minX() + unit.x * frame.width(), frame.minY() + unit.y * frame.height());
    };
    return std::pair{at(subject->shownFill.orientation.start), at(subject->shownFill.orientation.stop)};
}

std::optional<bool> IconCanvasView::knobAt(GXPoint viewPoint) const {
    const auto centres = gradientKnobCentres();
    if (!centres) return std::nullopt;
    const auto within = [&](GXPoint centre) {
        return std::hypot(viewPoint.x - centre.x, viewPoint.y - centre.y) <= GradientPlacementKnob::diameter / 2;
    };
    if (within(centres->second)) return false;
    if (within(centres->first)) return true;
    return std::nullopt;
}

bool IconCanvasView::pressKnob(GXPoint viewPoint) {
    const auto start = knobAt(viewPoint);
    if (!start) return false;
    const auto subject = gradientSubject();
    const SpecializationSlot slot = configuration_().validatedSpecializationSlot();
    draggedKnob_.emplace(subject->subjectFrame, gradientEndBinding(subject->layer, slot, *start),
                         dk::Binding<bool>([this] { return knobDragging_; },
                                           [this](bool dragging) { knobDragging_ = dragging; }));
    draggedKnob_->modifierKeysChanged(gesture_->activeModifierFlags);
    knobPress_ = viewPoint;
    return true;
}

void IconCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    const GXPoint at(event->position().x(), event->position().y());
    const auto start = selection_ ? knobAt(at) : std::nullopt;
    if (!start) return mousePressEvent(event);
    const auto subject = gradientSubject();
    const auto color = gradientColorBinding(subject->layer, configuration_().validatedSpecializationSlot(), *start);
    // A colour the document cannot hold is not written.
    knobColorPanel_ = showColorPanel(color.value().gxColor(), [this, color](const GXColor& picked) {
        if (auto value = IconColor::fromGXColor(picked)) color.setValue(*value);
        setNeedsUpdate();
    });
    knobColorLayer_ = subject->layer;
}

void IconCanvasView::cancelKnobColorPanelIfGone() {
    if (!knobColorPanel_) return;
    const auto subject = gradientSubject();
    if (subject && subject->layer == knobColorLayer_.lock()) return;
    // Cancelled once: the token is spent.
    auto token = std::move(*knobColorPanel_);
    knobColorPanel_.reset();
    token.cancel();
}

void IconCanvasView::setPresentationState(dk::Binding<CanvasSelectionPresentationState> state) {
    presentation_ = std::move(state);
    update();
}

dk::Binding<CanvasSelectionPresentationState> IconCanvasView::presentationBinding() {
    if (presentation_) return *presentation_;
    return dk::Binding<CanvasSelectionPresentationState>([this] { return ownPresentation_; },
                                                         [this](CanvasSelectionPresentationState state) {
                                                             ownPresentation_ = state;
                                                         });
}

void IconCanvasView::updateDraggingInCanvas() {
    const bool dragging = (gesture_ && gesture_->draggingInCanvas()) || knobDragging_;
    const auto binding = presentationBinding().field(&CanvasSelectionPresentationState::draggingInCanvas);
    if (binding.value() != dragging) binding.setValue(dragging);
}

void IconCanvasView::enterEvent(QEnterEvent* event) {
    trackHover(true, presentationBinding().field(&CanvasSelectionPresentationState::mouseLocation),
               CanvasSelectionPresentationState::MouseLocation::canvas);
    update();
    QWidget::enterEvent(event);
}

void IconCanvasView::leaveEvent(QEvent* event) {
    // The marked member stays marked; only the pane the pointer is in changes.
    trackHover(false, presentationBinding().field(&CanvasSelectionPresentationState::mouseLocation),
               CanvasSelectionPresentationState::MouseLocation::canvas);
    update();
    QWidget::leaveEvent(event);
}

void IconCanvasView::mousePressEvent(QMouseEvent* event) {
    if (!gesture_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    trackModifiers(event->modifiers());
    const GXPoint at(event->position().x(), event->position().y());
    if (pressKnob(at)) return;
    pressLocation_ = at;
    gesture_->dragChanged({at, at});
    update();
}

void IconCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!gesture_) return QWidget::mouseMoveEvent(event);
    const GXPoint at(event->position().x(), event->position().y());
    if (draggedKnob_) {
        const CanvasModifierFlags held = gesture_->activeModifierFlags;
        trackModifiers(event->modifiers());
        // A change of keys chooses the locked axis afresh.
        if (gesture_->activeModifierFlags != held) draggedKnob_->modifierKeysChanged(gesture_->activeModifierFlags);
        draggedKnob_->dragChanged(knobPress_, at);
        updateDraggingInCanvas();
        return setNeedsUpdate();
    }
    if (!pressLocation_) return hoverChanged(at);
    trackModifiers(event->modifiers());
    gesture_->dragChanged({*pressLocation_, at});
    updateDraggingInCanvas();
    // The moved members are drawn again before the next paint.
    setNeedsUpdate();
}

void IconCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (draggedKnob_ && event->button() == Qt::LeftButton) {
        draggedKnob_->dragEnded();
        draggedKnob_.reset();
        updateDraggingInCanvas();
        return setNeedsUpdate();
    }
    if (!gesture_ || !pressLocation_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    gesture_->dragEnded({*pressLocation_, GXPoint(event->position().x(), event->position().y())});
    pressLocation_.reset();
    updateDraggingInCanvas();
    setNeedsUpdate();
}

// ---- Edit commands and the context menu --------------------------------------------

PasteboardCommandHandler IconCanvasView::commandHandler(IconMemberSelection subject) {
    // A command that failed says why in an alert over the canvas rather than
    // leaving the user to wonder what happened.
    QPointer<IconCanvasView> self(this);
    return PasteboardCommandHandler{std::move(subject),
                                    selection_->binding(),
                                    false,
                                    dk::Binding<std::optional<DKError>>([] { return std::optional<DKError>(); },
                                                                        [self](std::optional<DKError> error) {
                                                                            if (error && self)
                                                                                DKPresentError(*error, self);
                                                                        }),
                                    configuration_(),
                                    document_,
                                    [] { DKBeep(); },
                                    DKPasteboard::general()};
}

void IconCanvasView::refreshCommandHandlers() {
    if (!selection_) return;
    const IconMemberSelection current = selection_->binding().value();
    const bool hasPayload = current.canDuplicate();
    const auto handler = [this](void (PasteboardCommandHandler::*command)() const) -> DKStandardCommands::Handler {
        return [this, command] { (commandHandler(selection_->binding().value()).*command)(); };
    };
    DKStandardCommands::setHandler(*this, "cut:", hasPayload ? handler(&PasteboardCommandHandler::cut) : nullptr);
    DKStandardCommands::setHandler(*this, "copy:", hasPayload ? handler(&PasteboardCommandHandler::copy) : nullptr);
    DKStandardCommands::setHandler(*this, "paste:",
                                   current.canPaste(*DKPasteboard::general())
                                       ? handler(&PasteboardCommandHandler::paste)
                                       : nullptr);
    DKStandardCommands::setHandler(*this, "delete:",
                                   commandHandler(current).isRejected()
                                       ? nullptr
                                       : handler(&PasteboardCommandHandler::deleteSelection));
    // The canvas's own Select All takes the layers only; the window's takes
    // groups too. The menu's shortcut reaches the canvas through this handler.
    if (keyboard_ && !DKStandardCommands::hasHandler(*this, "selectAll:")) {
        DKStandardCommands::setHandler(*this, "selectAll:", [this] {
            keyboard_->selectAllLayers();
            setNeedsUpdate();
        });
    }
}

std::vector<MenuItemElement> IconCanvasView::contextMenuItems() {
    if (!selection_) return {};
    IconMemberSelection subject = selection_->binding().value();
    subject.setMembers(gesture_->contextMenuSelection());
    return canvasContextMenuItems(commandHandler(std::move(subject)));
}

void IconCanvasView::contextMenuEvent(QContextMenuEvent* event) {
    if (!selection_) return QWidget::contextMenuEvent(event);
    // The menu acts on the member under the pointer, which the hover tracked.
    hoverChanged(GXPoint(event->pos().x(), event->pos().y()));
    if (contextMenu_) contextMenu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto items = contextMenuItems();
    // Whatever an item changed is drawn again at once.
    const std::function<void(std::vector<MenuItemElement>&)> redrawAfter = [&](std::vector<MenuItemElement>& list) {
        for (auto& item : list) {
            if (item.action) {
                item.action = [this, run = std::move(item.action)] {
                    run();
                    setNeedsUpdate();
                };
            }
            redrawAfter(item.children);
        }
    };
    redrawAfter(items);
    fillMenu(*menu, items, false);
    contextMenu_ = menu;
    menu->popup(event->globalPos());
    event->accept();
}

// ---- Keys ----------------------------------------------------------------------------

void IconCanvasView::keyPressEvent(QKeyEvent* event) {
    if (!keyboard_) return QWidget::keyPressEvent(event);
    trackModifiers(event->modifiers());
    CanvasKeyResult result = CanvasKeyResult::ignored;
    if (const auto key = arrowKey(event->key())) {
        result = keyboard_->handleArrowKey(*key, event->isAutoRepeat() ? CanvasKeyPhase::repeat : CanvasKeyPhase::down);
    } else if (event->key() == Qt::Key_Escape) {
        result = keyboard_->handleEscape();
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        commandHandler(selection_->binding().value()).deleteSelection();
        result = CanvasKeyResult::handled;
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

// ---- Drops ---------------------------------------------------------------------------

void IconCanvasView::dragEnterEvent(QDragEnterEvent* event) {
    if (!selection_ || !event->mimeData() ||
        !DKItemProvidersOffer(DKItemProvidersFromMimeData(*event->mimeData()), IncomingImageAsset::assetDropTypes())) {
        return event->ignore();
    }
    dropTargetingWholeCanvas_ = true;
    event->acceptProposedAction();
}

void IconCanvasView::dragMoveEvent(QDragMoveEvent* event) {
    if (dropTargetingWholeCanvas_) event->acceptProposedAction();
}

void IconCanvasView::dragLeaveEvent(QDragLeaveEvent*) { dropTargetingWholeCanvas_ = false; }

void IconCanvasView::dropEvent(QDropEvent* event) {
    dropTargetingWholeCanvas_ = false;
    if (!selection_ || !event->mimeData()) return;
    // Accepted at once; the images arrive later, all together, on the main run loop.
    event->acceptProposedAction();
    QPointer<IconCanvasView> self(this);
    extractAssets(droppedItems(DKItemProvidersFromMimeData(*event->mimeData())),
                  [self](std::vector<IncomingImageAsset> assets) {
                      if (!self || assets.empty()) return;
                      // New layers at the selection's insertion point, then selected;
                      // where they were dropped does not matter.
                      IconMemberSelection selection = self->selection_->binding().value();
                      selection.insertImportedAssets(assets);
                      self->selection_->binding().setValue(selection);
                      self->setNeedsUpdate();
                  });
}

} // namespace facetry
