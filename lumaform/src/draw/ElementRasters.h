#pragma once

// An element drawn alone, in its own colours at full opacity, over the pixels it
// covers: what a layer composites (with the fill, opacity and blend mode), and
// what an element's own glass takes its coverage from. Renderings in progress at
// the same time that draw the same contents at the same place share one drawing.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

#include "draw/Canvas.h"
#include "raster/Compositing.h"
#include "raster/PixelBuffer.h"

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

// The same contents by identity: a document by its address, a bitmap by its
// pixels' storage. Comparing a bitmap's pixels would cost what drawing it saves.
bool identicalContents(const Icon::Element::Contents& a, const Icon::Element::Contents& b);

// The rasters of one drawing kept for the next drawing of the same picture: a live
// icon redrawn after an edit takes each element that did not change, or only moved
// by whole pixels, from here instead of drawing it again. An element that reaches
// beyond the picture is kept drawn some way past its edges, so a move that brings
// more of it in can still be served. One drawing at a time.
class RasterMemo {
public:
    // A raster kept for the same contents at the same size and scale, moved by
    // whole pixels to where the element lies now; none when there is none such, or
    // when it does not cover the element's pixels within the picture.
    std::shared_ptr<const ElementRaster> find(const CanvasMapping& mapping, const Icon::Element& element,
                                              const GXRect& box) const;
    // A raster this drawing uses (drawn over `box`'s pixels, possibly beyond the
    // picture), for the next one.
    void remember(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                  std::shared_ptr<const ElementRaster> raster);
    // The layer (by its place in the icon) whose elements are drawn next.
    void startLayer(std::size_t layer) { layer_ = layer; }
    // What the last drawing kept for that layer, which this one leaves as it was, stays.
    void keepLayer(std::size_t layer);
    // What this drawing remembered replaces what the one before left.
    void endDrawing();

private:
    struct Entry {
        Icon::Element::Contents contents;
        // What identicalContents() compares first, to find an element's entries
        // without going through every element of the icon.
        std::uintptr_t identity;
        double scale;
        GXRect pixelRect;
        std::shared_ptr<const ElementRaster> raster;
        std::size_t layer;
    };
    std::vector<Entry> previous_, current_;
    // previous_'s entries (their places in it) by identity and by layer, those of one
    // in the order kept: a drawing looks up element after element, and keeps layer
    // after layer, of a large icon.
    std::vector<std::pair<std::uintptr_t, std::size_t>> previousByIdentity_;
    std::vector<std::pair<std::size_t, std::size_t>> previousByLayer_;
    std::size_t layer_ = 0;
};

// None when nothing of the element lies in the picture. With a memo, a raster it
// kept is used when it fits, and the raster used is kept in it; else one another live
// drawing drew lately for the same place at the same size, until
// forgetRastersSharedByLiveDrawings().
std::shared_ptr<const ElementRaster> elementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                                   const GXRect& box, RasterMemo* memo = nullptr);

// What live drawings drew lately goes: those to come draw their elements afresh.
void forgetRastersSharedByLiveDrawings();

// The pixels an element's raster covers: within the picture, around the element's box.
PixelRegion elementRasterRegion(const CanvasMapping& mapping, const GXRect& box);

// An element drawn as elementRaster() draws it, for one rendering alone and not shared,
// its pixels left writable: for a rendering that puts the picture together in them.
struct WritableElementRaster {
    PixelRegion region;
    PixelBuffer pixels;
    std::vector<std::uint32_t> spanBegin, spanEnd;
};

// The element over elementRasterRegion(), which must not be empty.
WritableElementRaster writableElementRaster(const CanvasMapping& mapping, const Icon::Element& element,
                                            const GXRect& box);

// The element drawn as elementRaster() draws it, straight into `pixels`: transparent,
// elementRasterRegion()'s size, and a part of a larger buffer it is to be seen in, for a
// rendering that would only copy the raster there. With the spans of each row as an
// ElementRaster has them.
void drawElementInPlace(const CanvasMapping& mapping, const Icon::Element& element, const GXRect& box,
                        const PixelView& pixels, std::vector<std::uint32_t>& spanBegin,
                        std::vector<std::uint32_t>& spanEnd);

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
