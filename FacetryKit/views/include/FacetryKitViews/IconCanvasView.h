#pragma once

// The live icon in a window: the canvas layer drawn by the renderer's live layers,
// magnified by the zoom level (pixelated from 200 % up) and centred in the view.
// Read-only it only shows the icon; given the window's selection it is the
// editable canvas: the pointer selects, moves with snapping and draws the rubber
// band, the keys nudge, and the overlay draws the selection, the guides and the
// band in view points over the icon.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/CanvasKeyboard.h>
#include <FacetryKit/IconDocument.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/DKLayer.h>

#include <QWidget>

#include <functional>
#include <memory>

namespace facetry {

class CanvasLayerHost;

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
                   CanvasSelectionPort* selection, QWidget* parent = nullptr);
    ~IconCanvasView() override;

    double zoomLevel() const { return zoomLevel_; }
    // Clamped to the canvas's range; a value that is not a number is ignored.
    void setZoomLevel(double level);
    void zoomIn();
    void zoomOut();

    // The model or the configuration changed: the icon is drawn again before the
    // next paint, once however many changes came.
    void setNeedsUpdate();

    // Logical (chiclet) points to this view's points.
    GXAffineTransform canvasTransform() const;
    // Whether a picture is being drawn or waits to be.
    bool isDrawing() const;
    int iconRenderCount() const;

    CanvasPointerGesture* pointerGesture() { return gesture_.get(); }
    CanvasKeyboard* keyboard() { return keyboard_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    GXRect visibleDocumentRect() const;
    void updateCanvasIfNeeded();
    void paintOverlay(QPainter& painter);
    void trackModifiers(Qt::KeyboardModifiers modifiers);

    std::function<std::shared_ptr<IconComposition>()> composition_;
    std::shared_ptr<IconDocument> document_;
    std::function<RenderingConfiguration()> configuration_;
    CanvasSelectionPort* selection_ = nullptr;
    std::unique_ptr<CanvasLayerHost> host_;
    std::shared_ptr<DKLayer> root_;
    std::unique_ptr<CanvasPointerGesture> gesture_;
    std::unique_ptr<CanvasKeyboard> keyboard_;
    double zoomLevel_ = 1;
    bool needsUpdate_ = true;
    double drawnScale_ = 0;
    std::optional<GXPoint> pressLocation_;
};

} // namespace facetry
