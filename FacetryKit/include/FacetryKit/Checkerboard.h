#pragma once

// The transparency checkerboard behind asset thumbnails: whole cells that fill
// the view exactly, the top-left cell always a filled square.

#include <FacetryKit/FacetryKitExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXGeometry.h>

#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT Checkerboard {
    double squareSize = 6;
    // Grey levels from 0 (black) to 1 (white): the squares and the background.
    double squareStrength = 0.8;
    double backgroundStrength = 0.5;

    // The two greys as opaque colours of the linear grey space, so a strength
    // of 0.5 is half the light, not half the sRGB code value.
    GXColor squareColor() const;
    GXColor backgroundColor() const;

    // Whole squares that fit the size (truncated); a side shorter than one
    // square, or a square size that is not positive, gives no squares at all.
    struct Grid {
        int rows = 0;
        int columns = 0;
        bool operator==(const Grid&) const = default;
    };
    Grid grid(GXSize size) const;

    // The filled cells in `rect`: cells stretch slightly so that the grid's
    // whole cells cover the rectangle; cells with an even row + column are filled.
    static std::vector<GXRect> filledCells(Grid grid, GXRect rect);
};

} // namespace facetry
