#pragma once

// Where the asset tiles of the content pane sit within the column: in name
// order, left to right, a tile that would pass the right edge starting a further
// row. Plain integers (device-independent pixels), so it is checked without a
// display.

#include <vector>

namespace facetry {

struct TileSize {
    int width = 0, height = 0;
    bool operator==(const TileSize&) const = default;
};

struct TilePlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TilePlacement&) const = default;
};

struct TileFlow {
    // One per tile, in the tiles' order, from the top left of the column.
    std::vector<TilePlacement> tiles;
    // Of all rows; 0 without tiles.
    int height = 0;
};

// Rows are `spacing` apart and as high as their highest tile, which sit centred
// in them; each row holds at least one tile. A tile wider than the column is
// narrowed to it, so no tile ever leaves the column.
TileFlow flowTiles(const std::vector<TileSize>& tiles, int columnWidth, int spacing);

} // namespace facetry
