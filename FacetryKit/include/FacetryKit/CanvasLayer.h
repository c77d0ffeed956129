#pragma once

// The live icon as the canvas shows it: the renderer's simulated glass chiclet
// over the canvas background, and the icon itself above it. Each rebuild of the
// canvas hands the two layers a new render model, style and light at once; the
// widget that hosts them draws their pictures off the main thread.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/LumaformContext.h>

#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Lumaform/LiveLayers.h>

#include <optional>

namespace facetry {

class FACETRY_KIT_EXPORT CanvasLayer {
public:
    CanvasLayer() = default;
    CanvasLayer(const CanvasLayer&) = delete;
    CanvasLayer& operator=(const CanvasLayer&) = delete;

    // Sets every property of both layers from the context, as one change.
    // `pixelated` magnifies the canvas nearest-neighbour (the editable canvas asks
    // for it from a zoom of 2 up).
    void update(const LumaformContext& context, double displayScale, bool pixelated);

    lmf::SimulatedGlassChicletLayer simulatedGlassLayer;
    lmf::IconLayer chicletLayer;

    const GXRect& frame() const { return frame_; }
    bool isPixelated() const { return pixelated_; }

private:
    GXRect frame_;
    bool pixelated_ = false;
};

} // namespace facetry
