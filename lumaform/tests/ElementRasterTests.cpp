// The rasters a live drawing keeps for the next one, found again for the elements
// that did not change or only moved by whole pixels.

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "draw/ElementRasters.h"

namespace lmf {
namespace {

using testing::element;
using testing::shape;

// The rasters of a drawing of three layers, each an element of its own document, in a
// memo that has ended that drawing.
struct KeptDrawing {
    CanvasMapping mapping{GXSize(100, 100), 100, 100};
    DKRef<SCXDocumentRef> documents[3] = {shape("circle", "#ff0000"), shape("rect", "#00ff00"),
                                          shape("circle", "#0000ff")};
    GXRect boxes[3] = {GXRect(10, 10, 20, 20), GXRect(50, 20, 30, 30), GXRect(20, 60, 25, 25)};
    std::shared_ptr<const ElementRaster> rasters[3];
    RasterMemo memo;

    KeptDrawing() {
        for (std::size_t layer = 0; layer < 3; ++layer) {
            memo.startLayer(layer);
            rasters[layer] = elementRaster(mapping, element(documents[layer], boxes[layer]), boxes[layer], &memo);
        }
        memo.endDrawing();
    }

    // The kept raster found for the document at the box, if any.
    std::shared_ptr<const ElementRaster> find(std::size_t document, const GXRect& box) const {
        return memo.find(mapping, element(documents[document], box), box);
    }
};

TEST(RasterMemo, AnElementTakesTheRasterOfItsContentsMovedByWholePixelsOnly) {
    const KeptDrawing drawing;
    struct Case {
        const char* name;
        std::size_t document;
        GXRect box;
        // Where the raster of the document kept lies now, or none found.
        std::optional<std::pair<long, long>> moved;
    };
    const Case cases[] = {
        {"the first where it was", 0, drawing.boxes[0], std::pair(0L, 0L)},
        {"the second where it was", 1, drawing.boxes[1], std::pair(0L, 0L)},
        {"the third where it was", 2, drawing.boxes[2], std::pair(0L, 0L)},
        {"moved by whole pixels", 1, GXRect(53, 18, 30, 30), std::pair(3L, -2L)},
        {"moved by half a pixel", 1, GXRect(50.5, 20, 30, 30), std::nullopt},
        {"resized", 0, GXRect(10, 10, 21, 20), std::nullopt},
        {"other contents at its place", 2, drawing.boxes[0], std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = drawing.find(c.document, c.box);
        ASSERT_EQ(found != nullptr, c.moved.has_value());
        if (!found) continue;
        const ElementRaster& kept = *drawing.rasters[c.document];
        EXPECT_EQ(found->image.data().data(), kept.image.data().data());
        EXPECT_EQ(found->region.x, kept.region.x + c.moved->first);
        EXPECT_EQ(found->region.y, kept.region.y + c.moved->second);
    }
}

TEST(RasterMemo, ALayerLeftAsItWasKeepsItsOwnRastersAlone) {
    KeptDrawing drawing;
    drawing.memo.keepLayer(1);
    drawing.memo.endDrawing();
    for (std::size_t document = 0; document < 3; ++document) {
        SCOPED_TRACE(document);
        EXPECT_EQ(drawing.find(document, drawing.boxes[document]) != nullptr, document == 1);
    }
}

} // namespace
} // namespace lmf
