#pragma once

// The asset view's widget: the asset's thumbnail over a checkerboard, tinted
// with the layers' fill, in a rounded frame; a drop target whose first image
// replaces the layers' asset. Dropped items load on a worker thread; the
// replacement happens back on the main thread.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/AssetView.h>

#include <QWidget>

#include <functional>
#include <thread>

class QPainter;
class QRectF;

namespace facetry {

// Draws what the view shows into `bounds` (the canvas and one point of frame on
// every side): the frame, the checkerboard, the tinted thumbnail, and the drop
// target's ring while it is one. Lists draw their rows' thumbnails with it.
FACETRY_KIT_VIEWS_EXPORT void drawAssetThumbnail(QPainter& painter, const AssetView& model, const QRectF& bounds,
                                                 bool darkAppearance, double displayScale, bool isDropTarget = false);

class FACETRY_KIT_VIEWS_EXPORT AssetThumbnailView : public QWidget {
public:
    AssetThumbnailView(AssetView model, bool darkAppearance, QWidget* parent = nullptr);
    ~AssetThumbnailView() override;

    const AssetView& model() const { return model_; }
    bool isDropTarget() const { return isDropTarget_; }
    // Runs once the items of a drop have loaded and been applied.
    void setDropFinishedHandler(std::function<void()> handler) { dropFinished_ = std::move(handler); }
    // Blocks until the items of the last drop are loaded; applying them still
    // waits for the main thread's next turn.
    void waitForLoading();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AssetView model_;
    bool darkAppearance_;
    bool isDropTarget_ = false;
    std::function<void()> dropFinished_;
    std::thread loader_;
};

} // namespace facetry
