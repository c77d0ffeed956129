// Patterns painted through a recording context: drawn patterns are rasterised over what
// of the shape can show, coloured or as masks the paint's colour tints, and shading
// patterns become gradients under the pattern's matrix when a gradient can stand for
// them, else are rasterised too. Each recording is drawn on a bitmap and probed.

#include <Vantrel/QXContext2D.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXDisplayListContents.h>

#include "PixelProbes.h"
#include "cpu/Context.h"
#include "displaylist/Contents.h"
#include "displaylist/DisplayListRender.h"

#include <GXGraphics/GXContext.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using qxtest::pixel;

constexpr size_t pattern_side = 32;

struct PatternRecorded {
    std::string description;
    std::unique_ptr<::GXContext> pixels;
};

// Records draw through a recording context, then draws the recording on a bitmap.
PatternRecorded record(const std::function<void(QXContext2D&)>& draw) {
    QXDisplayListRef list = QXDisplayListCreate(false);
    QXContext2D* context = QXDisplayListBeginGXContext(list, 1, 0);
    draw(*context);
    QXDisplayListEndGXContext(list);
    QXDisplayListContentsRef contents = QXDisplayListMoveContents(list);
    QXDisplayListRelease(list);
    PatternRecorded out;
    out.pixels = ::GXContext::makeBitmap(pattern_side, pattern_side, GXColorSpace::sRGB());
    if (!contents) return out;
    char* text = QXDisplayListContentsCopyDescription(contents);
    out.description = text;
    std::free(text);
    {
        QX::GXContext target(*out.pixels, QX::ColorSpace(0x11), 1);
        QX::DisplayList::render(*reinterpret_cast<const QX::DisplayList::Contents*>(contents), target);
    }
    QXDisplayListContentsRelease(contents);
    return out;
}

void expect_near(const std::array<int, 4>& got, const std::array<int, 4>& expected, int tolerance) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << "channel " << k;
}

// Cells of 4 x 4 at (2, 2) every 8 units: symmetric within each 8 x 8 block, so the
// probes hold whichever way up the cells are counted.
std::shared_ptr<QXContext2DPaint::ImagePattern> drawn_pattern(bool uncolored) {
    auto pattern = std::make_shared<QXContext2DPaint::ImagePattern>();
    pattern->kind = QXContext2DPaint::ImagePattern::Kind::drawn;
    pattern->uncolored = uncolored;
    pattern->bounds = {{0, 0}, {8, 8}};
    pattern->xStep = pattern->yStep = 8;
    pattern->drawCell = [](QXContext2D& cell) {
        cell.setFillColor(GXColor::sRGB(1, 0, 0));
        cell.fillRect({{2, 2}, {4, 4}});
    };
    return pattern;
}

// A shading from red to blue along x over [0, 16] of pattern space.
std::shared_ptr<QXContext2DShading> red_to_blue(bool extend_end) {
    auto shading = std::make_shared<QXContext2DShading>();
    shading->start = {0, 0};
    shading->end = {16, 0};
    shading->extendStart = true;
    shading->extendEnd = extend_end;
    shading->function = [](double t, double* out) {
        out[0] = 1 - t;
        out[1] = 0;
        out[2] = t;
        return size_t(3);
    };
    return shading;
}

} // namespace

TEST(PatternRecording, DrawnPatternsAreRasterisedColouredOrTinted) {
    struct Case {
        const char* name;
        bool uncolored;
        std::array<int, 4> inside;
    };
    // A coloured pattern keeps its own red; an uncoloured one is coverage the blue tints.
    const Case cases[] = {{"coloured", false, {255, 0, 0, 255}}, {"uncoloured", true, {0, 0, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternRecorded r = record([&](QXContext2D& context) {
            QXContext2DPaint paint;
            paint.color = GXColor::sRGB(0, 0, 1);
            paint.pattern = drawn_pattern(c.uncolored);
            context.setFillPaint(paint);
            context.fillRect({{0, 0}, {double(pattern_side), double(pattern_side)}});
        });
        EXPECT_NE(r.description.find("image"), std::string::npos) << r.description;
        for (const size_t x : {3, 11, 27})
            for (const size_t y : {4, 20}) expect_near(pixel(*r.pixels, x, y), c.inside, 2);
        for (const size_t x : {0, 7, 9, 31}) EXPECT_EQ(pixel(*r.pixels, x, 4)[3], 0) << x;
        EXPECT_EQ(pixel(*r.pixels, 4, 0)[3], 0);
        EXPECT_EQ(pixel(*r.pixels, 4, 15)[3], 0);
    }

    // Only what of the shape the clip lets show is rasterised: a 16 x 8 bitmap here.
    const PatternRecorded clipped = record([&](QXContext2D& context) {
        QXContext2DPaint paint;
        paint.pattern = drawn_pattern(false);
        context.clipToRect({{0, 0}, {16, 8}});
        context.setFillPaint(paint);
        context.fillRect({{0, 0}, {double(pattern_side), double(pattern_side)}});
    });
    EXPECT_NE(clipped.description.find(", 16, 8, 1)"), std::string::npos) << clipped.description;
    expect_near(pixel(*clipped.pixels, 3, 4), {255, 0, 0, 255}, 2);
    EXPECT_EQ(pixel(*clipped.pixels, 19, 4)[3], 0);
}

TEST(PatternRecording, ShadingPatternsBecomeGradientsUnderTheirMatrixOrAreRasterised) {
    struct Case {
        const char* name;
        bool extend_end;
        const char* recorded_as;
        std::array<int, 4> at_8, at_24;
    };
    // The pattern's matrix doubles the shading to span [0, 32]. Extended at both ends it is
    // a gradient; stopping at its end it is painted into an image, clear past the end.
    const Case cases[] = {
        {"extended", true, "gradient", {191, 0, 64, 255}, {64, 0, 191, 255}},
        {"stopping at its end", false, "image", {191, 0, 64, 255}, {64, 0, 191, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternRecorded r = record([&](QXContext2D& context) {
            auto pattern = std::make_shared<QXContext2DPaint::ImagePattern>();
            pattern->kind = QXContext2DPaint::ImagePattern::Kind::shading;
            pattern->matrix = GXAffineTransform::makeScale(2, 2);
            pattern->shading = red_to_blue(c.extend_end);
            QXContext2DPaint paint;
            paint.pattern = pattern;
            context.setFillPaint(paint);
            context.fillRect({{0, 0}, {double(pattern_side) + 8, double(pattern_side)}});
        });
        EXPECT_NE(r.description.find(c.recorded_as), std::string::npos) << r.description;
        expect_near(pixel(*r.pixels, 8, 16), c.at_8, 12);
        expect_near(pixel(*r.pixels, 24, 16), c.at_24, 12);
    }

    // Stopping at its end with a matrix that halves it instead: clear beyond x = 8.
    const PatternRecorded halved = record([&](QXContext2D& context) {
        auto pattern = std::make_shared<QXContext2DPaint::ImagePattern>();
        pattern->kind = QXContext2DPaint::ImagePattern::Kind::shading;
        pattern->matrix = GXAffineTransform::makeScale(0.5, 0.5);
        pattern->shading = red_to_blue(false);
        QXContext2DPaint paint;
        paint.pattern = pattern;
        context.setFillPaint(paint);
        context.fillRect({{0, 0}, {double(pattern_side), double(pattern_side)}});
    });
    expect_near(pixel(*halved.pixels, 4, 16), {128, 0, 128, 255}, 16);
    EXPECT_EQ(pixel(*halved.pixels, 12, 16)[3], 0);
}

TEST(PatternRecording, ABitmapContextPaintsDrawnPatterns) {
    // Drawn straight on a bitmap, without recording: the same cells, under the pattern's
    // matrix (moved by 4 to the right here).
    auto bitmap = ::GXContext::makeBitmap(pattern_side, pattern_side, GXColorSpace::sRGB());
    {
        std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
        QXContext2DPaint cells;
        auto pattern = drawn_pattern(false);
        pattern->matrix = GXAffineTransform::makeTranslation(4, 0);
        cells.pattern = pattern;
        context->setFillPaint(cells);
        context->fillRect({{0, 0}, {double(pattern_side), double(pattern_side)}});
    }
    for (const size_t x : {7, 9, 23, 25}) expect_near(pixel(*bitmap, x, 4), {255, 0, 0, 255}, 2);
    for (const size_t x : {3, 4, 12, 20}) EXPECT_EQ(pixel(*bitmap, x, 4)[3], 0) << x;
}

TEST(PatternRecording, ACellPaintingWithItsOwnPatternEnds) {
    // Each cell fills itself with the pattern it belongs to: the nesting stops, and the
    // recording still draws.
    auto pattern = std::make_shared<QXContext2DPaint::ImagePattern>();
    pattern->kind = QXContext2DPaint::ImagePattern::Kind::drawn;
    pattern->bounds = {{0, 0}, {8, 8}};
    pattern->xStep = pattern->yStep = 8;
    std::weak_ptr<QXContext2DPaint::ImagePattern> self = pattern;
    pattern->drawCell = [self](QXContext2D& cell) {
        cell.setFillColor(GXColor::sRGB(1, 0, 0));
        cell.fillRect({{2, 2}, {4, 4}});
        QXContext2DPaint paint;
        paint.pattern = self.lock();
        cell.setFillPaint(paint);
        cell.fillRect({{0, 0}, {1, 1}});
    };
    const PatternRecorded r = record([&](QXContext2D& context) {
        QXContext2DPaint paint;
        paint.pattern = pattern;
        context.setFillPaint(paint);
        context.fillRect({{0, 0}, {double(pattern_side), double(pattern_side)}});
    });
    expect_near(pixel(*r.pixels, 3, 4), {255, 0, 0, 255}, 2);
}

TEST(PatternRecording, ABitmapContextPaintsShadingPatternsWithinTheShape) {
    struct Case {
        const char* name;
        std::optional<GXRect> bounds; // of the shading, pattern space
        int alpha_above;              // at (24, 12), above the bounds when there are any
    };
    const Case cases[] = {{"unbounded", std::nullopt, 255}, {"bounded", GXRect{{0, 0}, {16, 8}}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = ::GXContext::makeBitmap(pattern_side, pattern_side, GXColorSpace::sRGB());
        {
            std::unique_ptr<QXContext2D> context = QXContext2D::makeWithGXContext(*bitmap);
            auto shading = red_to_blue(true);
            shading->bounds = c.bounds;
            auto pattern = std::make_shared<QXContext2DPaint::ImagePattern>();
            pattern->kind = QXContext2DPaint::ImagePattern::Kind::shading;
            pattern->matrix = GXAffineTransform::makeTranslation(16, 0);
            pattern->shading = shading;
            QXContext2DPaint paint;
            paint.pattern = pattern;
            context->setFillPaint(paint);
            // Only the right half is filled: the shading shows there alone.
            context->fillRect({{16, 0}, {16, double(pattern_side)}});
        }
        expect_near(pixel(*bitmap, 24, 4), {128, 0, 128, 255}, 16);
        EXPECT_EQ(pixel(*bitmap, 24, 12)[3], c.alpha_above);
        EXPECT_EQ(pixel(*bitmap, 8, 4)[3], 0);
    }
}
