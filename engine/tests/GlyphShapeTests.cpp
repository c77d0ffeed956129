// Glyph runs as shapes: what the setters store (glyphs, float positions, font, style,
// dilation, bitmap runs, the shape's rendering mode and argument), what the modifiers
// change on a run and leave alone on other shapes, bounds, and the typed coverage message.

#include "QXShapeObject.h"
#include "RecordingTestSupport.h"
#include "archive/Archive.h"
#include "base/Fonts.h"

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXShape.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace QX;
using Coverage::Glyphs;

namespace {

using qxtest::ShapePtr;

struct ShapedRun {
    GXFont font = *gx_font_create_with_name("DejaVu Sans");
    std::vector<uint16_t> glyphs;
    std::vector<GXPoint> positions;

    // The shaped text, laid out in em units.
    explicit ShapedRun(const char* text) {
        const GXGlyphLine line = font.shape(text);
        double x = 0;
        for (const GXShapedGlyph& g : line.glyphs) {
            glyphs.push_back(uint16_t(g.glyph));
            positions.push_back({x, 0.25});
            x += g.advance.width;
        }
    }
};

const Glyphs* run_of(QXShapeRef shape) { return std::get_if<Glyphs>(&shape->shape.data.coverage); }

} // namespace

TEST(GlyphShape, SettersStoreTheRun) {
    ShapedRun run("Hello");
    ASSERT_EQ(run.glyphs.size(), 5u);
    struct Case {
        const char* name;
        uint32_t mode;
        double argument;
        GXSize dilation;
        bool bitmaps;
        bool long_form;
    };
    const Case cases[] = {
        {"plain", 0, 0, {0, 0}, false, false},
        {"aliased with a distance", 1, 2.5, {0, 0}, false, false},
        {"dilated, bitmap runs", 0, 0, {0.125, 0.25}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePtr shape(QXShapeCreate());
        QXShapeSetRenderingMode(shape.get(), c.mode);
        QXShapeSetRenderingModeArgument(shape.get(), c.argument);
        if (c.long_form)
            QXShapeSetGlyphsWithDilation(shape.get(), run.glyphs.data(), run.positions.data(), run.glyphs.size(),
                                         run.font, 8, c.dilation, c.bitmaps);
        else QXShapeSetGlyphs(shape.get(), run.glyphs.data(), run.positions.data(), run.glyphs.size(), run.font, 8);
        ASSERT_EQ(shape->shape.data.type(), ShapeData::glyphs);
        const Glyphs* g = run_of(shape.get());
        ASSERT_EQ(g->count(), 5u);
        ASSERT_NE(g->font(), nullptr);
        EXPECT_EQ(g->font()->font().familyName(), "DejaVu Sans");
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(g->glyphs()[i], run.glyphs[i]);
            EXPECT_EQ(g->positions()[i].x, float(run.positions[i].x));
            EXPECT_EQ(g->positions()[i].y, 0.25f);
        }
        EXPECT_EQ(g->rendering_style(), 8u);
        EXPECT_EQ(g->rendering_mode(), c.mode);
        EXPECT_EQ(g->distance(), float(c.argument));
        EXPECT_EQ(g->dilation().x, float(c.dilation.width));
        EXPECT_EQ(g->dilation().y, float(c.dilation.height));
        EXPECT_EQ(g->should_draw_bitmap_runs(), c.bitmaps);
        // Bounds are the run's own, in em units, widened to doubles.
        const GXRect bounds = QXShapeGetBoundingRect(shape.get());
        const Rect expected = g->bounds(AffineTransform::identity(), 0);
        EXPECT_EQ(bounds.origin.x, double(expected.origin.x));
        EXPECT_EQ(bounds.size.width, double(expected.size.x));
        EXPECT_GT(bounds.size.width, run.positions[4].x);
    }
}

TEST(GlyphShape, ModifiersActOnRunsOnly) {
    ShapedRun run("ab");
    ShapePtr shape(QXShapeCreate());
    QXShapeSetGlyphs(shape.get(), run.glyphs.data(), run.positions.data(), run.glyphs.size(), run.font, 0);
    const GXRect before = QXShapeGetBoundingRect(shape.get());

    QXShapeSetCustomGlyphDilation(shape.get(), GXSize{0.25, 0.5});
    QXShapeSetShouldDrawBitmapRuns(shape.get(), true);
    QXShapeSetRenderingModeArgument(shape.get(), 3);
    // Glyph runs keep the rendering mode they were made with.
    QXShapeSetAntialiased(shape.get(), false);
    const Glyphs* g = run_of(shape.get());
    EXPECT_EQ(g->dilation().x, 0.25f);
    EXPECT_EQ(g->dilation().y, 0.5f);
    EXPECT_TRUE(g->should_draw_bitmap_runs());
    EXPECT_EQ(g->distance(), 3.0f);
    EXPECT_EQ(g->rendering_mode(), 0);
    EXPECT_FALSE(QXShapeIsAntialiased(shape.get()));
    // Grown outlines reach further.
    const GXRect after = QXShapeGetBoundingRect(shape.get());
    EXPECT_GE(after.size.width, before.size.width);

    // The glyph-only modifiers leave other coverages as they are.
    QXShapeSetRect(shape.get(), GXRect{{0, 0}, {4, 4}});
    const auto primitive = std::get<Coverage::Primitive>(shape->shape.data.coverage);
    QXShapeSetCustomGlyphDilation(shape.get(), GXSize{1, 1});
    QXShapeSetShouldDrawBitmapRuns(shape.get(), false);
    EXPECT_EQ(std::memcmp(&std::get<Coverage::Primitive>(shape->shape.data.coverage), &primitive, sizeof primitive), 0);
}

TEST(GlyphShape, ReplacingAndReusingRuns) {
    ShapedRun run("xyz");
    ShapePtr shape(QXShapeCreate());
    QXShapeSetRect(shape.get(), GXRect{{0, 0}, {4, 4}});
    QXShapeSetGlyphs(shape.get(), run.glyphs.data(), run.positions.data(), 3, run.font, 0);
    // A run set again from the arrays the shape holds (the arena is reset on the way).
    const Glyphs* held = run_of(shape.get());
    std::vector<GXPoint> positions;
    for (uint32_t i = 0; i < 2; ++i) positions.push_back({held->positions()[i].x + 1, held->positions()[i].y});
    QXShapeSetGlyphs(shape.get(), held->glyphs(), positions.data(), 2, run.font, 0);
    const Glyphs* again = run_of(shape.get());
    ASSERT_EQ(again->count(), 2u);
    EXPECT_EQ(again->glyphs()[1], run.glyphs[1]);
    EXPECT_EQ(again->positions()[0].x, float(run.positions[0].x) + 1);
    // An empty run is a run with nothing to draw; missing arrays leave the shape alone.
    QXShapeSetGlyphs(shape.get(), nullptr, nullptr, 0, run.font, 0);
    EXPECT_EQ(run_of(shape.get())->count(), 0u);
    QXShapeSetGlyphs(shape.get(), nullptr, positions.data(), 2, run.font, 0);
    EXPECT_EQ(run_of(shape.get())->count(), 0u);
    // Back to another kind: the run and its font go with the arena.
    QXShapeSetEllipseInRect(shape.get(), GXRect{{0, 0}, {40, 20}});
    EXPECT_EQ(shape->shape.data.type(), ShapeData::primitive);

    // Display lists draw a glyph shape as a glyph item.
    QXShapeSetGlyphs(shape.get(), run.glyphs.data(), run.positions.data(), 3, run.font, 0);
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXFillRef fill = QXFillCreateColor(QXColorMake(0, 0, 0, 1), 1);
    QXDrawingStateDrawShape(QXDisplayListGetState(list), shape.get(), fill, 1, 2);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    char* text = QXDisplayListContentsCopyDescription(contents);
    EXPECT_NE(std::string(text).find("glyphs"), std::string::npos) << text;
    std::free(text);
    QXDisplayListContentsRelease(contents);
    QXFillRelease(fill);
    QXDisplayListRelease(list);
}

TEST(GlyphShape, TypedCoverageNumbersSwap) {
    // Typed coverage field 5 is a glyph run (variant 4), field 4 a custom stroke (variant 5).
    struct Case {
        uint32_t field;
        ShapeData::Type type;
    };
    for (const Case c : {Case{5, ShapeData::glyphs}, Case{4, ShapeData::custom_stroke}}) {
        SCOPED_TRACE(c.field);
        Encoder encoder;
        encoder.message_field(c.field, [&] {
            if (c.field == 5) {
                // One glyph, 36, at x = 1.5; no font.
                encoder.message_field(2, [&] {
                    encoder.key(1, wire_varint);
                    encoder.encode_varint(36);
                    encoder.float_field(2, 1.5f);
                });
            }
        });
        Heap heap(nullptr, 0, 0);
        Decoder decoder(encoder.data(), encoder.data() + encoder.size(), heap);
        ShapeData data;
        data.decode(decoder);
        EXPECT_EQ(data.type(), c.type);
        if (c.type == ShapeData::glyphs) {
            const Glyphs& g = std::get<Glyphs>(data.coverage);
            ASSERT_EQ(g.count(), 1u);
            EXPECT_EQ(g.glyphs()[0], 36);
            EXPECT_EQ(g.positions()[0].x, 1.5f);
        }
        data.coverage = std::monostate();
    }
}
