/*
 * Lays the tiles out in a single pass, keeping one row open at a time. A tile is first put at the
 * top of its row and centred when the row closes, because the row's height is not known before
 * then.
 */
#include "AssetTileLayout.h"

#include <algorithm>

namespace facetry {

TileFlow flowTiles(const std::vector<TileSize>& tiles, int columnWidth, int spacing) {
    TileFlow flow;
    // A column of at least 1 keeps the bounds of the clamp below in order, even when margins leave
    // no room.
    const int width = std::max(columnWidth, 1);
    std::size_t rowStart = 0;
    int x = 0, rowTop = 0, rowHeight = 0;
    // Centres the finished row's tiles in its height.
    const auto closeRow = [&](std::size_t end) {
        for (std::size_t i = rowStart; i < end; ++i) {
            flow.tiles[i].y = rowTop + (rowHeight - flow.tiles[i].height) / 2;
        }
    };
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const int tileWidth = std::clamp(tiles[i].width, 0, width);
        const int tileHeight = std::max(tiles[i].height, 0);
        // With a column of 100 and spacing 10, a 30 wide tile after a 60 wide one ends at exactly
        // 100 and stays; one of 40 would reach 110 and wraps. The first tile of a row is never
        // tested.
        if (i > rowStart && x + spacing + tileWidth > width) {
            closeRow(i);
            rowStart = i;
            rowTop += rowHeight + spacing;
            x = rowHeight = 0;
        } else if (i > rowStart) {
            x += spacing;
        }
        flow.tiles.push_back({x, rowTop, tileWidth, tileHeight});
        x += tileWidth;
        rowHeight = std::max(rowHeight, tileHeight);
    }
    // The loop closes a row only when another begins, so the last one is centred here.
    closeRow(tiles.size());
    flow.height = tiles.empty() ? 0 : rowTop + rowHeight;
    return flow;
}

} // namespace facetry
