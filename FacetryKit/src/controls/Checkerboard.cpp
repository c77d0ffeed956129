#include <FacetryKit/Checkerboard.h>

#include <FacetryKit/InterfaceAdditions.h>

#include <cmath>
#include <limits>

namespace facetry {

GXColor Checkerboard::squareColor() const { return GXColor(linearGrayColorSpace(), {squareStrength, 1}); }
GXColor Checkerboard::backgroundColor() const { return GXColor(linearGrayColorSpace(), {backgroundStrength, 1}); }

Checkerboard::Grid Checkerboard::grid(GXSize size) const {
    // Bounded, so a view measured absurdly large (or a square size that is not
    // a positive number) draws a plain background instead of overflowing a count.
    constexpr double maximumCells = 4096;
    if (!(squareSize > 0)) return {};
    const auto count = [&](double side) {
        const double cells = std::trunc(side / squareSize);
        if (!(cells >= 1)) return 0;
        return static_cast<int>(std::min(cells, maximumCells));
    };
    return {count(size.height), count(size.width)};
}

std::vector<GXRect> Checkerboard::filledCells(Grid grid, GXRect rect) {
    std::vector<GXRect> cells;
    if (grid.rows <= 0 || grid.columns <= 0) return cells;
    const double w = rect.size.width / grid.columns;
    const double h = rect.size.height / grid.rows;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            if ((r + c) % 2 == 0) cells.emplace_back(rect.origin.x + c * w, rect.origin.y + r * h, w, h);
        }
    }
    return cells;
}

} // namespace facetry
