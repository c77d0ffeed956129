#pragma once

// An element drawn alone, in its own colours at full opacity, over the pixels it
// covers: what a layer composites (with the fill, opacity and blend mode), and
// what an element's own glass takes its coverage from. Renderings in progress at
// the same time that draw the same contents at the same place share one drawing.

#include <memory>

#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

#include "draw/Canvas.h"

namespace lmf {

struct ElementRaster {
    // Picture pixels.
    PixelRegion region;
    // Premultiplied, the region's size, in the picture's space.
    GXImage image;
};

// None when nothing of the element lies in the picture.
std::shared_ptr<const ElementRaster> elementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                                   const GXRect& box);

// The raster with the element's fill painted through its alpha; the raster itself
// when the element has no fill.
GXImage filledImage(const ElementRaster& raster, const CanvasMapping& mapping, const Icon::Element& element,
                    const GXRect& box);

} // namespace lmf
