#pragma once

// An element drawn alone, in its own colours at full opacity, over the pixels it
// covers: what a layer composites (with the fill, opacity and blend mode), and
// what an element's own glass takes its coverage from. Renderings in progress at
// the same time that draw the same contents at the same place share one drawing.

#include <cstdint>
#include <memory>
#include <vector>

#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

#include "draw/Canvas.h"
#include "raster/Compositing.h"

namespace lmf {

struct ElementRaster {
    // Picture pixels.
    PixelRegion region;
    // Premultiplied, the region's size, in the picture's space.
    GXImage image;
    // Per row of the image, the first and one past the last column that is not
    // transparent (equal where the row is empty).
    std::vector<std::uint32_t> spanBegin, spanEnd;
};

// None when nothing of the element lies in the picture.
std::shared_ptr<const ElementRaster> elementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                                   const GXRect& box);

// The element's pixels as they go onto a layer or the picture: the raster, with
// the element's fill painted through its alpha.
struct ElementPixels {
    GXImage image;
    // When not empty, the fill by picture rows (from the raster's first row), to be
    // shown through the image's alpha; else the image shows the fill itself.
    std::vector<std::uint32_t> rowColors;
    // The raster's spans when the image has the raster's alpha (see ElementRaster);
    // they belong to the raster, which outlives these pixels.
    const std::uint32_t* spanBegin = nullptr;
    const std::uint32_t* spanEnd = nullptr;
    // When given, the pixels are shown converted for a rendering mode.
    const ModeConversion* conversion = nullptr;

    SourcePixels source() const {
        return {image.data().data(),
                image.width(),
                image.height(),
                image.bytesPerRow(),
                rowColors.empty() ? nullptr : rowColors.data(),
                spanBegin,
                spanEnd,
                conversion};
    }
};

// With `asImage`, the fill is always painted into the image (for compositing
// through a drawing context); without, a fill that changes only from row to row
// comes as row colours and costs no pixels of its own.
ElementPixels elementPixels(const ElementRaster& raster, const CanvasMapping& mapping, const Icon::Element& element,
                            const GXRect& box, bool asImage);

} // namespace lmf
