#pragma once

// The live pictures one change asks for (the canvas's, then the tiles') are drawn
// one after another and share the element rasters each of them draws alike. Those
// are kept while the run lasts and forgotten once it is over, so that nothing is
// held between runs. A run is over when no drawing waits or runs and nobody who may
// still ask for one of its pictures holds it open: a window's pictures are asked for
// across several turns of the event loop (the tiles only once the canvas's picture
// is in), so an empty queue alone does not end it.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <functional>
#include <memory>
#include <mutex>

namespace facetry {

// Decides when what a run's drawings share goes. Any thread.
class FACETRY_KIT_VIEWS_EXPORT DrawingRuns {
public:
    // `forget` lets what the drawings shared go; called with no drawing running.
    explicit DrawingRuns(std::function<void()> forget);

    // An open hold keeps the run going; copies share one hold, which closes with the last.
    using Hold = std::shared_ptr<void>;
    Hold hold();

    // A drawing was asked for: the run goes on at least until it is done.
    void drawingAsked();
    void drawingDone();

private:
    void release();
    void forgetIfOver(); // with mutex_ held

    std::mutex mutex_;
    std::function<void()> forget_;
    int holds_ = 0;
    int drawings_ = 0;
    bool drewSinceForgetting_ = false;
};

// A hold on the run of the window's live pictures (see startDrawing): taken by a
// change before it asks for its pictures, kept by whoever asks for the rest of them.
FACETRY_KIT_VIEWS_EXPORT DrawingRuns::Hold holdDrawingRun();

} // namespace facetry
