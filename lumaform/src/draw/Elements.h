#pragma once

// Drawing one element of a layer into a buffer of its own.

#include <optional>

#include <GXGraphics/GXImage.h>
#include <Lumaform/Icon.h>

#include "draw/Canvas.h"

namespace lmf {

// The canvas box an element is drawn into: its bounds, or its contents at their
// own size at the origin.
std::optional<GXRect> elementBox(const Icon::Element& element);

// An element drawn over the pixels it covers.
struct DrawnElement {
    GXImage image;
    PixelRegion region;
};

// The element over the part of the region that its box touches, its fill painted
// through its alpha when it has one; none when nothing could be drawn.
std::optional<DrawnElement> drawElement(const Icon::Element& element, const CanvasMapping& mapping,
                                        const PixelRegion& within);

} // namespace lmf
