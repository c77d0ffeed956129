#pragma once

// Pictures drawn beside the main thread for one owner and handed back on it. One
// drawing runs at a time; of those asked for while it runs only the newest waits,
// so a burst of edits never queues drawings. The owner may be destroyed while a
// drawing runs: the picture is then dropped. Asked for and handed back on the
// main thread only; a drawing must not read the model, which only the main thread
// reads: it takes what it needs when it is made.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryModel/IconComposition.h>
#include <FacetryModel/RenderingConfiguration.h>

#include <DKInterface/DKQtConversions.h>

#include <QImage>

#include <functional>
#include <memory>
#include <optional>

namespace lmf {
class IconLayer;
}

namespace facetry {

class FACETRY_KIT_VIEWS_EXPORT WorkerDrawing {
public:
    // Runs on a worker: the picture, or none when there is nothing to show.
    using Drawing = std::function<std::optional<QImage>()>;

    // `shown` receives every picture on the main thread.
    explicit WorkerDrawing(std::function<void(std::optional<QImage>)> shown);
    ~WorkerDrawing();
    WorkerDrawing(const WorkerDrawing&) = delete;
    WorkerDrawing& operator=(const WorkerDrawing&) = delete;

    void draw(Drawing drawing);
    // Whether a drawing is running or waiting.
    bool isDrawing() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// What a view's last picture became for the screen, so that the next is converted
// only where it differs; used by one drawing at a time, as a view's drawings run.
using ShownPictureMemory = std::shared_ptr<std::optional<DKDisplayedPicture>>;

// Sets `layer` to the composition as it stands in the configuration, at the
// configuration's preview size and scale, and gives its drawing, for the screen.
// The layer keeps what each drawing left, so the next redoes only what changed.
FACETRY_KIT_VIEWS_EXPORT WorkerDrawing::Drawing iconLayerDrawing(lmf::IconLayer& layer, const ShownPictureMemory& shown,
                                                                 const std::shared_ptr<IconComposition>& composition,
                                                                 const RenderingConfiguration& configuration);

} // namespace facetry
