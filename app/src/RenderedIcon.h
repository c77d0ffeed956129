#pragma once

// The icon a document's window shows beside its inspector: the composition drawn
// by the renderer in the light appearance on the document's first supported
// platform. The render model is taken on the main thread as the composition
// stands; the picture is drawn on a worker, as the canvas's is, and handed back
// on the main thread. Each drawing redoes only what changed since the one before.

#include <FacetryKitViews/WorkerDrawing.h>

#include <FacetryModel/IconComposition.h>

#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

namespace lmf {
class IconLayer;
}

namespace facetry {

class RenderedIcon {
public:
    // `shown` receives every picture on the main thread: none when the renderer gave none.
    explicit RenderedIcon(std::function<void(std::optional<QPixmap>)> shown);
    ~RenderedIcon();
    RenderedIcon(const RenderedIcon&) = delete;
    RenderedIcon& operator=(const RenderedIcon&) = delete;

    // Draws the composition as it stands now in a square of `side` points, at the
    // whole scale that covers `pixelRatio`.
    void update(const std::shared_ptr<IconComposition>& composition, double side, double pixelRatio);
    // Whether a drawing is running or waiting.
    bool isDrawing() const { return drawing_.isDrawing(); }

private:
    // Keeps what its last drawing left, so the next redoes only what changed.
    std::unique_ptr<lmf::IconLayer> layer_;
    // What its last picture became for the screen.
    ShownPictureMemory shown_ = std::make_shared<std::optional<DKDisplayedPicture>>();
    WorkerDrawing drawing_;
};

} // namespace facetry
