#pragma once

// The live icon in a window: the canvas layer drawn by the renderer's live layers,
// magnified by the zoom level (pixelated from 200 % up) in a document larger than
// the icon, centred until the first scroll or pinch and scrollable after it.
// Read-only it only shows the icon; given the window's selection it is the
// editable canvas: the pointer selects, moves with snapping and draws the rubber
// band, the keys nudge and delete, the context menu edits what it was opened on,
// dropped images become layers, and the overlay draws the highlights, guides and
// band in view points over the icon.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CanvasContextMenu.h>
#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/CanvasGradientKnobs.h>
#include <FacetryKit/CanvasKeyboard.h>
#include <FacetryKit/CanvasSelectionPresentationState.h>
#include <FacetryKit/GradientPlacementKnob.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryKit/MemberSelectionCanvasPort.h>
#include <FacetryKit/ZoomableView.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/DKLayer.h>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMenu>

namespace facetry {

class CanvasLayerHost;
class OverlayPictureCache;

class FACETRY_KIT_VIEWS_EXPORT IconCanvasView : public QWidget {
public:
    // The canvas refuses zoom levels outside this range.
    static constexpr double minimumZoom = 0.125;
    static constexpr double maximumZoom = 64;
    // From this zoom up the icon's pixels are magnified as squares.
    static constexpr double pixelatedZoom = 2;

    // Shows the composition the first function gives under the configuration the second gives.
    IconCanvasView(std::function<std::shared_ptr<IconComposition>()> composition,
                   std::function<RenderingConfiguration()> configuration, QWidget* parent = nullptr);
    // Makes the canvas edit the document's composition through the window's selection.
    IconCanvasView(std::shared_ptr<IconDocument> document, std::function<RenderingConfiguration()> configuration,
                   MemberSelectionCanvasPort* selection, QWidget* parent = nullptr);
    ~IconCanvasView() override;

    double zoomLevel() const { return zoomLevel_; }
    // Clamped to the canvas's range; a value that is not a number is ignored. The
    // point at the centre of the view stays there.
    void setZoomLevel(double level);
    void zoomIn();
    void zoomOut();
    // Whether a pinch is under way.
    bool isZooming() const { return isZooming_; }

    // Where the pointer is among the panes that show the selection, shared with the
    // window's other panes once it hands its own; until then the canvas keeps it,
    // starting as though the pointer were over the canvas.
    void setPresentationState(dk::Binding<CanvasSelectionPresentationState> state);
    CanvasSelectionPresentationState presentationState() const {
        return presentation_ ? presentation_->value() : ownPresentation_;
    }

    // The colour of the app-icon grid over the icon; none shows no grid.
    const std::optional<GXColor>& gridColor() const { return gridColor_; }
    void setGridColor(std::optional<GXColor> color);

    // The model, the selection or the configuration changed: the icon is drawn
    // again before the next paint, once however many changes came.
    void setNeedsUpdate();
    // The window heard of a change to the document: the icon is drawn again, unless
    // the canvas drew (or asked for) the document as it stands already, after its
    // own edit: a second picture of the same state is a whole render wasted.
    void documentDidChange();

    // The scrollable document and the part of it in view, in document points.
    GXSize documentSize() const;
    GXRect visibleDocumentRect() const;
    // Logical (chiclet) points to this view's points.
    GXAffineTransform canvasTransform() const;
    // Whether a picture is being drawn or waits to be.
    bool isDrawing() const;
    // Runs `action` once the canvas's picture is drawn, laid in and painted: the smaller
    // pictures of an edit wait behind the one a person watches, and while edits come
    // faster than the canvas draws, they follow once per picture, not once per edit.
    // At once when the canvas has nothing to draw or cannot be painted, and at the
    // latest a moment later should no paint come to draw the picture.
    void afterPicture(std::function<void()> action);
    int iconRenderCount() const;
    // How often the icon and the grid were painted, not counting paints of the overlay alone.
    int basePaintCount() const { return basePaintCount_; }

    CanvasPointerGesture* pointerGesture() { return gesture_.get(); }
    CanvasKeyboard* keyboard() { return keyboard_.get(); }
    // The context menu's items for the member under `viewPoint` or the selection.
    std::vector<MenuItemElement> contextMenuItems();
    // The menu opened last by a secondary click, while it is open.
    QMenu* contextMenu() const { return contextMenu_; }
    // Whether an acceptable drag hovers over the canvas.
    bool isDropTarget() const { return dropTargetingWholeCanvas_; }
    // The one selected layer's gradient, when its knobs show.
    std::optional<CanvasGradientSubject> gradientSubject() const;
    // Where the start and stop knobs are drawn, in view points.
    std::optional<std::pair<GXPoint, GXPoint>> gradientKnobCentres() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class ScrollPort;

    // Where the canvas layer's origin lies in the document, so that the icon is at its centre.
    GXPoint canvasOrigin() const;
    // The visible rectangle the view would show from `origin`, kept inside what the clip rules allow.
    GXRect constrainedVisibleRect(GXPoint origin) const;
    void scrollTo(GXPoint origin);
    // Changes the magnification keeping the document point under `anchor` (view points) in place.
    void magnify(double level, QPointF anchor);
    void updateCanvasIfNeeded();
    // The icon or the grid changed on screen: the next paint draws them anew.
    void setNeedsBaseRepaint();
    // The background, the icon and the grid, into the picture the overlay is painted over.
    void paintBase(QSize pixels, double scale);
    // What the base's look depends on besides the icon's layers and the grid: an edit
    // that changes none of it leaves the base as it is until its picture arrives.
    struct BaseLook {
        QColor backstop;
        double zoomLevel = 0;
        GXRect visible;
        GXPoint canvasOrigin;
        bool operator==(const BaseLook&) const = default;
    };
    BaseLook baseLook() const;
    // Whether the base covers the whole view with opaque pixels.
    bool baseIsOpaque() const;
    // Makes the view opaque to its parent's painting exactly when its base is; true when
    // that changed.
    bool followBaseOpacity();
    void paintOverlay(QPainter& painter);
    // Where the member's highlight ring can reach, in view points; empty for none.
    QRect highlightBounds(const std::optional<SelectableIconMember>& member) const;
    // The grid, inside the zoomed content: it scales with the icon.
    void paintGrid(QPainter& painter, const GXRect& visible);
    void trackModifiers(Qt::KeyboardModifiers modifiers);
    void hoverChanged(GXPoint viewPoint);
    // Which knob lies under a point: the stop knob over the start knob.
    std::optional<bool> knobAt(GXPoint viewPoint) const;
    // Starts dragging the knob under the press, if any.
    bool pressKnob(GXPoint viewPoint);
    dk::Binding<CanvasSelectionPresentationState> presentationBinding();
    // Tells the panes whether members or a knob are being dragged.
    void updateDraggingInCanvas();
    // Stops the colour panel feeding a knob that is no longer shown.
    void cancelKnobColorPanelIfGone();
    PasteboardCommandHandler commandHandler(IconMemberSelection subject);
    void refreshCommandHandlers();

    std::function<std::shared_ptr<IconComposition>()> composition_;
    std::shared_ptr<IconDocument> document_;
    std::function<RenderingConfiguration()> configuration_;
    MemberSelectionCanvasPort* selection_ = nullptr;
    std::unique_ptr<CanvasLayerHost> host_;
    std::shared_ptr<DKLayer> root_;
    std::unique_ptr<CanvasPointerGesture> gesture_;
    std::unique_ptr<CanvasKeyboard> keyboard_;
    std::unique_ptr<ScrollPort> scrollPort_;
    std::unique_ptr<ZoomCoordinator> zoom_;
    double zoomLevel_ = 1;
    bool isZooming_ = false;
    // The visible part's top-left corner as last asked for, in document points.
    GXPoint clipOrigin_;
    bool needsUpdate_ = true;
    double drawnScale_ = 0;
    // The composition and the document's registered changes the last picture was asked for with.
    std::weak_ptr<IconComposition> drawnComposition_;
    std::optional<std::uint64_t> drawnChanges_;
    std::vector<std::function<void()>> afterPicture_;
    QTimer* afterPictureLimit_ = nullptr;
    // A picture was laid in and no other is being drawn: the next paint shows it.
    bool pictureToShow_ = false;
    void runAfterPicture();
    // The background, icon and grid as last painted, in device pixels.
    QImage base_;
    bool baseIsCurrent_ = false;
    BaseLook baseLook_;
    // While a paint lays out the icon's layers before painting them.
    bool painting_ = false;
    int basePaintCount_ = 0;
    std::optional<GXPoint> pressLocation_;
    bool dropTargetingWholeCanvas_ = false;
    CanvasSelectionPresentationState ownPresentation_{CanvasSelectionPresentationState::MouseLocation::canvas};
    std::optional<dk::Binding<CanvasSelectionPresentationState>> presentation_;
    std::optional<GXColor> gridColor_;
    // The tinted grid as last drawn, and the colour it was drawn in.
    QImage gridImage_;
    // The grid's lines in white, drawn around them; made with the grid's picture.
    QImage gridHalo_;
    std::optional<GXColor> gridImageColor_;
    // The gradient knob being dragged, from its press.
    std::optional<GradientPlacementKnob> draggedKnob_;
    GXPoint knobPress_;
    bool knobDragging_ = false;
    // The colour panel feeding a knob's colour, and the layer it belongs to.
    std::optional<CancellationToken> knobColorPanel_;
    std::weak_ptr<IconComposition::Layer> knobColorLayer_;
    QPointer<QMenu> contextMenu_;
    // The members' pictures as the overlay last drew them.
    std::unique_ptr<OverlayPictureCache> overlayPictures_;
};

} // namespace facetry
