// Where the content pane's asset tiles sit: rows that wrap within the column.

#include "AssetTileLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace facetry {
namespace {

constexpr int side = 64, spacing = 6;

TEST(AssetTileLayout, SquareTilesFillRowsOfAsManyAsTheColumnHolds) {
    struct Case {
        int columnWidth;
        // Tiles a full row holds: n tiles and n - 1 gaps within the width.
        int perRow;
    };
    const Case cases[] = {
        {300, 4},                              // the narrowest inspector: a fourth tile still fits, a fifth wraps
        {273, 3},                              // one point short of four
        {274, 4},                              // four end exactly at the right edge
        {204, 3}, {140, 2}, {64, 1}, {500, 7}, // the widest inspector
        {30, 1},                               // narrower than a tile
    };
    for (const Case& c : cases) {
        for (int count = 1; count <= 9; ++count) {
            const std::string label =
                "width " + std::to_string(c.columnWidth) + ", " + std::to_string(count) + " tiles";
            const TileFlow flow =
                flowTiles(std::vector<TileSize>(std::size_t(count), {side, side}), c.columnWidth, spacing);
            ASSERT_EQ(flow.tiles.size(), std::size_t(count)) << label;
            const int width = std::min(side, c.columnWidth);
            for (int i = 0; i < count; ++i) {
                const TilePlacement expected{(i % c.perRow) * (width + spacing), (i / c.perRow) * (side + spacing),
                                             width, side};
                EXPECT_EQ(flow.tiles[std::size_t(i)], expected) << label << ", tile " << i;
                EXPECT_LE(flow.tiles[std::size_t(i)].x + flow.tiles[std::size_t(i)].width, c.columnWidth) << label;
            }
            const int rows = (count + c.perRow - 1) / c.perRow;
            EXPECT_EQ(flow.height, rows * side + (rows - 1) * spacing) << label;
        }
    }
}

TEST(AssetTileLayout, TilesOfOtherSizesShareRowsCentredAndNeverLeaveTheColumn) {
    // A name tile (no image) is short and may be wide; one wider than the
    // column takes a row of its own at the column's width.
    const std::vector<TileSize> tiles{{64, 64}, {90, 16}, {64, 64}, {400, 16}, {64, 64}, {64, 64}};
    const TileFlow flow = flowTiles(tiles, 300, spacing);
    const std::vector<TilePlacement> expected{
        {0, 0, 64, 64},   {70, 24, 90, 16}, {166, 0, 64, 64}, // the wide one would pass the edge
        {0, 70, 300, 16},                                     // narrowed, alone
        {0, 92, 64, 64},  {70, 92, 64, 64},
    };
    EXPECT_EQ(flow.tiles, expected);
    EXPECT_EQ(flow.height, 156);
}

TEST(AssetTileLayout, NoTilesTakeNoHeight) {
    const TileFlow flow = flowTiles({}, 300, spacing);
    EXPECT_TRUE(flow.tiles.empty());
    EXPECT_EQ(flow.height, 0);
}

} // namespace
} // namespace facetry
