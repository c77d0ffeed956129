// Filling shaped lines from cached glyph coverage draws what filling the line's
// outline path draws.

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXPattern.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ContextProbe.h"

namespace {

struct ChannelDifference {
    int largest = 0; // per channel, 0...255
    double mean = 0; // per channel, over the whole bitmap
};

ChannelDifference compare(GXContext& a, GXContext& b) {
    const uint8_t* pa = a.data();
    const uint8_t* pb = b.data();
    ChannelDifference d;
    double total = 0;
    for (size_t y = 0; y < a.height(); ++y)
        for (size_t x = 0; x < a.width() * 4; ++x) {
            const int delta = std::abs(int(pa[y * a.bytesPerRow() + x]) - int(pb[y * b.bytesPerRow() + x]));
            d.largest = std::max(d.largest, delta);
            total += delta;
        }
    d.mean = total / double(a.width() * a.height() * 4);
    return d;
}

bool anyInk(GXContext& context) {
    const uint8_t* p = context.data();
    for (size_t y = 0; y < context.height(); ++y)
        for (size_t x = 0; x < context.width(); ++x)
            if (p[y * context.bytesPerRow() + x * 4 + 3] != 0) return true;
    return false;
}

struct Scene {
    std::string name;
    GXFloat size;
    GXAffineTransform ctm;
    GXAffineTransform placement; // of the line in user space
    GXFloat spacing = 0;         // negative: glyphs overlap
    double alpha = 1;
    GXPathFillRule rule = GXPathFillRule::winding;
};

// Draws the scene's line with fill (glyphs or path) into a fresh bitmap.
template <typename Fill>
std::unique_ptr<GXContext> draw(const Scene& scene, const GXFont& font, const GXGlyphLine& line, Fill fill) {
    auto context = makeSRGBContext(160, 90);
    context->concatCTM(scene.ctm);
    context->setFillColor(GXColor::sRGB(0.1, 0.3, 0.8, 1));
    context->setAlpha(scene.alpha);
    fill(*context, font, line);
    return context;
}

} // namespace

TEST(GXGlyphFill, MatchesFillingTheLineOutline) {
    const Scene scenes[] = {
        {"small, whole pixels", 14, {}, {1, 0, 0, 1, 4, 40}},
        {"large, fractional offset", 40, {}, {1, 0, 0, 1, 3.37, 20.81}},
        // The same face and transform at another size must not reuse the masks above.
        {"same face, other size", 20, {}, {1, 0, 0, 1, 3.37, 20.81}},
        {"scaled context", 11, GXAffineTransform::makeScale(2.6, 2.6), {1, 0, 0, 1, 1.2, 12.4}},
        {"rotated", 24, GXAffineTransform::makeRotation(0.35), {1, 0, 0, 1, 20, 5}},
        {"flipped y-down line", 22, {1, 0, 0, -1, 0, 90}, {1, 0, 0, -1, 6, 50}},
        {"overlapping glyphs at half alpha", 36, {}, {1, 0, 0, 1, 2, 30}, -9, 0.5},
        {"even-odd", 44, {}, {1, 0, 0, 1, 2, 20}, 0, 1, GXPathFillRule::evenOdd},
        {"partly off the bitmap", 60, {}, {1, 0, 0, 1, -25.5, 60.25}},
    };
    // Every font stays alive, so all scenes share one face and its cached masks.
    std::vector<GXFont> fonts;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const GXFont font = fonts.emplace_back(GXFont::named("DejaVu Sans", scene.size));
        const GXGlyphLine line = font.shape("Wave 8o@", true, scene.spacing);
        for (int repeat = 0; repeat < 2; ++repeat) { // the second draw finds its masks cached
            auto byGlyphs = draw(scene, font, line, [&](GXContext& c, const GXFont& f, const GXGlyphLine& l) {
                c.fillGlyphs(f, l, scene.placement, scene.rule);
            });
            auto byPath = draw(scene, font, line, [&](GXContext& c, const GXFont& f, const GXGlyphLine& l) {
                c.addPath(f.linePath(l, scene.placement));
                c.fillPath(scene.rule);
            });
            ASSERT_TRUE(anyInk(*byPath));
            const ChannelDifference d = compare(*byGlyphs, *byPath);
            // Offsets are rounded to a sixteenth of a pixel and touching glyphs add
            // their edge coverage instead of joining outlines: a few levels at edges.
            EXPECT_LE(d.largest, 48);
            EXPECT_LT(d.mean, 0.2);
        }
    }
}

TEST(GXGlyphFill, RoutesThatNeedThePathDrawExactlyAsThePath) {
    const GXFont font = GXFont::named("DejaVu Sans", 30);
    const GXGlyphLine line = font.shape("Glyphs");
    const GXAffineTransform placement(1, 0, 0, 1, 5.3, 30.6);
    struct Setup {
        std::string name;
        std::function<void(GXContext&)> apply;
    };
    const Setup setups[] = {
        {"blend mode", [](GXContext& c) { c.setBlendMode(GXBlendMode::multiply); }},
        {"path already begun", [](GXContext& c) { c.addRect(GXRect(100, 5, 20, 20)); }},
        {"pattern fill",
         [](GXContext& c) {
             c.setFillPattern(
                 GXPattern(GXRect(0, 0, 4, 4), {}, 4, 4, [](GXContext& cell) { cell.fillRect(GXRect(0, 0, 2, 2)); }));
         }},
        {"glyphs larger than a mask", [](GXContext& c) { c.scaleCTM(60, 60); }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        auto byGlyphs = makeSRGBContext(160, 90);
        auto byPath = makeSRGBContext(160, 90);
        for (GXContext* c : {byGlyphs.get(), byPath.get()}) {
            c->fillRect(GXRect(0, 0, 160, 90));
            c->setFillColor(GXColor::sRGB(0.9, 0.2, 0.1, 1));
            setup.apply(*c);
        }
        byGlyphs->fillGlyphs(font, line, placement);
        byPath->addPath(font.linePath(line, placement));
        byPath->fillPath();
        EXPECT_EQ(compare(*byGlyphs, *byPath).largest, 0);
        EXPECT_TRUE(byGlyphs->isPathEmpty());
    }
}

TEST(GXGlyphFill, ThreadsSharingAFaceMakeAndFindMasksSafely) {
    const GXFont font = GXFont::named("DejaVu Sans", 27);
    const GXGlyphLine line = font.shape("Shared coverage");
    auto drawAt = [&](double x, bool byGlyphs) {
        auto context = makeSRGBContext(170, 40);
        context->setFillColor(GXColor::sRGB(0.2, 0.2, 0.2, 1));
        const GXAffineTransform placement(1, 0, 0, 1, x, 10);
        if (byGlyphs) {
            context->fillGlyphs(font, line, placement);
        } else {
            context->addPath(font.linePath(line, placement));
            context->fillPath();
        }
        return context;
    };
    // Threads draw the same offsets in different orders from an empty cache, so
    // masks are made and found concurrently; each drawing must match the path's.
    std::vector<std::unique_ptr<GXContext>> byPath;
    for (int step = 0; step < 8; ++step) byPath.push_back(drawAt(2 + step * 0.125, false));
    std::vector<std::thread> threads;
    std::atomic<int> differing{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round)
                for (int step = 0; step < 8; ++step) {
                    const int s = (step * (t + 1) + round) % 8;
                    const ChannelDifference d = compare(*drawAt(2 + s * 0.125, true), *byPath[s]);
                    if (d.largest > 48 || d.mean >= 0.2) ++differing;
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(differing.load(), 0);
}
