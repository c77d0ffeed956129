#pragma once

// Shows the live canvas layer in a DKLayer tree: the canvas background and the
// simulated glass below, the icon above, clipped to the canvas. An update sets
// every frame at once and asks the renderer's layers for their pictures, which
// are drawn on a worker thread and laid into the tree on the main thread when
// they arrive. One drawing per layer runs at a time; updates that come while it
// runs are folded into the next one, so a burst of edits never queues renders
// and input is never blocked by one.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/CanvasLayer.h>

#include <DKInterface/DKLayer.h>

#include <functional>
#include <memory>

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT CanvasLayerHost {
public:
    // `root` becomes the canvas layer: it takes the canvas frame and clips.
    explicit CanvasLayerHost(std::shared_ptr<DKLayer> root);
    ~CanvasLayerHost();
    CanvasLayerHost(const CanvasLayerHost&) = delete;
    CanvasLayerHost& operator=(const CanvasLayerHost&) = delete;

    void update(const LumaformContext& context, double displayScale, bool pixelated);

    // Draws on the calling thread instead of a worker: for measurements and
    // for callers that need the pictures now.
    void setDrawsSynchronously(bool synchronous);
    // Whether a drawing is running or waiting.
    bool isDrawing() const;
    // How many pictures of the icon have been drawn.
    int iconRenderCount() const;
    // Called on the main thread whenever a picture was laid into the tree.
    void setPictureHandler(std::function<void()> handler);

    const CanvasLayer& canvasLayer() const { return canvas_; }

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
    CanvasLayer canvas_;
};

} // namespace facetry
