#pragma once

// A surface's picture on the processor: a bitmap of the platform's layout (blue, green, red,
// alpha, premultiplied, rows from the top; y up for drawing). A surface without a GPU keeps
// its picture there; one on a GPU makes a bitmap of its texture only for the rare area the
// GPU has no path for.

#include "color/ColorSpace.h"
#include "geometry/Bounds.h"

#include <Vantrel/QXColor.h>

#include <GXGraphics/GXContext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace QX::DisplayList {
class Contents;
}

namespace QXSurfaceBitmap {

// What one update draws: the items of contents after start (all of them with null; nothing
// without contents) over area (pixels, y up from the bottom row), the recording drawn at
// scale in the colour space; over the clear colour when it clears the area, else over what
// the area holds.
struct Redraw {
    const QX::DisplayList::Contents* contents = nullptr;
    const void* start = nullptr;
    QX::Bounds area;
    bool clears = false;
    QXColor clear_color{0, 0, 0, 0};
    double scale = 1;
    QX::ColorSpace color_space = QX::ColorSpace(0x11);
};

// Draws the redraw into the bitmap, within its area alone.
void draw(::GXContext& bitmap, const Redraw& redraw);

// A bitmap of the size holding tight rows of red-first pixels (width * 4 bytes each, from
// the top); null when none can be made.
std::unique_ptr<::GXContext> from_rgba(std::span<const uint8_t> rows, size_t width, size_t height,
                                       const GXColorSpace& space);

// The bitmap's pixels as tight red-first rows from the top.
std::vector<uint8_t> to_rgba(::GXContext& bitmap);

} // namespace QXSurfaceBitmap
