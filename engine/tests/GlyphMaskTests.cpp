// Small glyph runs on the GPU through masks: which runs take masks, what a run records (its
// masks added up in one instanced draw, then one paint over them), and the device's mask
// cache, which rasterises a glyph once per linear map and sixteenth of a pixel.

#include "GlyphRunFixture.h"

#include "base/BlendMode.h"
#include "base/Fonts.h"
#include "base/Heap.h"
#include "base/Switches.h"
#include "coverage/GlyphMasks.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathRenderer.h"
#include "gpu/Recording.h"
#include "render/gpu/CoverageItemsGPU.h"
#include "render/gpu/MaskDrawsGPU.h"

#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using QX::AffineTransform;
using QX::Point2f;
using QX::Coverage::Glyphs;

namespace {

constexpr uint32_t quantized = 1 | Glyphs::style_subpixel_quantization;

// Runs are antialiased and quantised unless a case says otherwise.
struct RunFixture : qxtest::GlyphRunFixture {
    using GlyphRunFixture::GlyphRunFixture;
    Glyphs make(uint32_t style = quantized, uint8_t mode = 0, bool bitmap_runs = false) {
        return GlyphRunFixture::make(style, mode, 0, bitmap_runs);
    }
};

// Text of the em size in pixels, its baseline at y = 40, y up in the run.
AffineTransform text_at(double em, double x = 4) { return {em, 0, 0, -em, x, 40}; }

} // namespace

// Masks serve antialiased, quantised text whose em covers at most the area limit; larger
// text, text without quantisation, aliased and distance-mode text and runs that may draw
// colour bitmaps keep their outlines.
TEST(GlyphMasks, SmallQuantisedAntialiasedTextTakesMasks) {
    RunFixture f("Ag");
    const double limit = QX::max_cached_glyph_mask_area();
    const struct {
        const char* name;
        uint32_t style;
        uint8_t mode;
        bool bitmap_runs;
        AffineTransform m;
        bool masks;
    } cases[] = {
        {"an em of the limit's area", quantized, 0, false, {limit / 100, 0, 0, -100, 0, 0}, true},
        {"one square pixel more", quantized, 0, false, {(limit + 1) / 100, 0, 0, -100, 0, 0}, false},
        {"turned and mirrored, small", quantized, 0, false, {0, 30, 30, 0, 5, 5}, true},
        {"small without quantisation", 1, 0, false, text_at(20), false},
        {"small and aliased", quantized, 1, false, text_at(20), false},
        {"small as a distance field", quantized, 2, false, text_at(20), false},
        {"small, may draw colour bitmaps", quantized, 0, true, text_at(20), false},
    };
    for (const auto& c : cases) {
        const Glyphs run = f.make(c.style, c.mode, c.bitmap_runs);
        EXPECT_EQ(QX::GPURender::draws_glyph_masks(run, c.m), c.masks) << c.name;
    }
}

namespace {

struct Recorded {
    std::vector<QX::RecordingPass::Draw> draws;
    std::vector<QX::GPURender::MaskRecord> records;
};

// What the run records under m, filled with red of the alpha in the blend mode.
Recorded record_run(QX::Device& device, const Glyphs& run, const AffineTransform& m, uint8_t blend,
                    float alpha = 0.5f) {
    QX::RecordingFrame frame(device);
    QX::RecordingPass pass(frame);
    pass.bounds = QX::Bounds(0, 0, 200, 60);
    QX::GPURender::CoverageItem item;
    item.transform = &m;
    item.glyphs = &run;
    QX::Fill::Color color{};
    color.r = QX::half(1.0f);
    color.a = QX::half(alpha);
    QX::Path::ColorPaint paint(color, false, blend);
    QX::GPURender::draw_coverage(pass, item, m, paint, blend);
    Recorded out{pass.draws, {}};
    for (const auto& d : pass.draws) {
        if (d.program() != QX::Program::mask_accumulate && d.program() != QX::Program::mask_color) continue;
        const uint8_t* bytes = frame.buffer(d.segments.buffer)->contents() + d.segments.offset;
        out.records.resize(d.instances);
        std::memcpy(out.records.data(), bytes, d.instances * sizeof(QX::GPURender::MaskRecord));
    }
    return out;
}

} // namespace

// A translucent run adds all its masks into the coverage in one instanced draw, then one
// paint covers their union; glyphs without pixels add no mask, and a run of only those
// draws nothing unless its blend mode changes what it does not cover (a clip mode, over
// the whole pass).
TEST(GlyphMasks, ARunAddsItsMasksInOneDrawAndPaintsOnce) {
    QX::Device device;
    const uint8_t over = uint8_t(QX::BlendMode::source_over), clip = uint8_t(QX::BlendMode::clip_copy);
    {
        RunFixture f("Ag Ag");
        const Recorded r = record_run(device, f.make(), text_at(24), over);
        ASSERT_EQ(r.draws.size(), 2u);
        EXPECT_EQ(r.draws[0].program(), QX::Program::mask_accumulate);
        EXPECT_EQ(r.draws[0].instances, 4u) << "the space has no mask";
        EXPECT_EQ(r.draws[1].program(), QX::Program::accumulator_color);
        EXPECT_EQ(r.draws[1].coverage_state(), 1u);
        EXPECT_EQ(r.draws[1].instances, 1u);
        // The paint spans exactly the masks, which lie about the baseline in order.
        QX::Bounds covered(r.records[0].x, r.records[0].y, r.records[0].width, r.records[0].height);
        for (const auto& m : r.records) {
            EXPECT_GT(m.width, 0);
            EXPECT_EQ(m.length, uint32_t(m.width) * uint32_t(m.height));
            EXPECT_LT(m.y, 40);
            covered.Union(QX::Bounds(m.x, m.y, m.width, m.height));
        }
        EXPECT_LT(r.records[0].x, r.records[2].x);
        EXPECT_EQ(r.draws[0].bounds, covered);
        EXPECT_EQ(r.draws[1].bounds, covered);
    }
    RunFixture spaces("   ");
    EXPECT_TRUE(record_run(device, spaces.make(), text_at(24), over).draws.empty());
    const Recorded clipped = record_run(device, spaces.make(), text_at(24), clip);
    ASSERT_EQ(clipped.draws.size(), 1u);
    EXPECT_EQ(clipped.draws[0].program(), QX::Program::accumulator_color);
    EXPECT_EQ(clipped.draws[0].bounds, QX::Bounds(0, 0, 200, 60)) << "a clip mode sets the whole pass's mask";
}

// The cache keeps a glyph's mask per linear map and sixteenth of a pixel: whole pixels
// only move it, a sixteenth more makes another, and masks age out when unused.
TEST(GlyphMasks, TheCacheRasterisesAGlyphOncePerPlacement) {
    RunFixture f("g");
    QX::GlyphMaskCache cache;
    const uint16_t glyph = f.glyphs[0];
    const auto first = cache.find(*f.font, glyph, text_at(20, 4.25), 1);
    ASSERT_TRUE(first && first->mask->width > 0);
    EXPECT_EQ(cache.rasterised(), 1u);
    const auto moved = cache.find(*f.font, glyph, text_at(20, 7.25), 2);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->mask, first->mask);
    EXPECT_EQ(moved->x, first->x + 3);
    EXPECT_EQ(moved->y, first->y);
    EXPECT_EQ(cache.rasterised(), 1u);
    const auto nudged = cache.find(*f.font, glyph, text_at(20, 4.25 + 1.0 / 16), 3);
    ASSERT_TRUE(nudged);
    EXPECT_NE(nudged->mask, first->mask);
    EXPECT_EQ(cache.rasterised(), 2u);
    const auto larger = cache.find(*f.font, glyph, text_at(21, 4.25), 4);
    ASSERT_TRUE(larger);
    EXPECT_EQ(cache.rasterised(), 3u);
    EXPECT_EQ(cache.count(), 3u);
    // A linear part of -0 where another had 0 is the same placement, found again.
    AffineTransform signed_zero = text_at(20, 4.25);
    signed_zero.b = -0.0, signed_zero.c = -0.0;
    const auto again = cache.find(*f.font, glyph, signed_zero, 4);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mask, first->mask);
    EXPECT_EQ(cache.rasterised(), 3u);
    // Long unused, every mask goes.
    EXPECT_FALSE(cache.prune(100000));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    // An origin that is not finite places nothing.
    AffineTransform lost = text_at(20);
    lost.tx = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(cache.find(*f.font, glyph, lost, 5));
}

// The masks never hold more than the limit: a new mask evicts the least recently used
// masks of earlier ticks, only as many as it needs and never one the current tick placed;
// when those fill the cache no mask is made, and find says it is full. A mask evicted while
// a frame holds it lives on with that frame.
TEST(GlyphMasks, TheCacheStaysWithinItsLimitAcrossTicks) {
    RunFixture f("WgQi");
    const uint16_t W = f.glyphs[0], g = f.glyphs[1], Q = f.glyphs[2], i = f.glyphs[3];
    // What the cache counts for each mask, measured in one with room for all.
    QX::GlyphMaskCache sizes;
    auto size_of = [&](uint16_t glyph, double em) {
        const uint64_t before = sizes.bytes();
        EXPECT_TRUE(sizes.find(*f.font, glyph, text_at(em), 1));
        return sizes.bytes() - before;
    };
    const uint64_t wide = size_of(W, 30), small = size_of(i, 20), limit = wide + size_of(g, 20) + size_of(Q, 20);
    ASSERT_LT(small, wide);

    QX::GlyphMaskCache cache(limit);
    const auto held = cache.find(*f.font, W, text_at(30), 1);
    ASSERT_TRUE(held);
    ASSERT_TRUE(cache.find(*f.font, g, text_at(20), 1));
    ASSERT_TRUE(cache.find(*f.font, Q, text_at(20), 1));
    EXPECT_EQ(cache.bytes(), limit);
    // Tick 2 finds g again; the new i makes room by evicting W, the least recently used,
    // and nothing more.
    ASSERT_TRUE(cache.find(*f.font, g, text_at(20), 2));
    ASSERT_TRUE(cache.find(*f.font, i, text_at(20), 2));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.bytes(), limit - wide + small);
    EXPECT_EQ(held->mask.use_count(), 1) << "the evicted mask is the frame's alone";
    EXPECT_EQ(held->mask->bytes.size(), size_t(held->mask->width) * held->mask->height);
    uint64_t made = cache.rasterised();
    ASSERT_TRUE(cache.find(*f.font, Q, text_at(20), 2));
    EXPECT_EQ(cache.rasterised(), made) << "Q stayed";
    // Tick 3 uses every mask: W again finds the cache full and makes no mask.
    for (uint16_t glyph : {g, Q, i}) ASSERT_TRUE(cache.find(*f.font, glyph, text_at(20), 3));
    bool full = false;
    EXPECT_FALSE(cache.find(*f.font, W, text_at(30), 3, &full));
    EXPECT_TRUE(full);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_LE(cache.bytes(), limit);
    // A tick later the same request evicts what it needs.
    made = cache.rasterised();
    ASSERT_TRUE(cache.find(*f.font, W, text_at(30), 4, &full));
    EXPECT_FALSE(full);
    EXPECT_EQ(cache.rasterised(), made + 1);
    EXPECT_LE(cache.bytes(), limit);
}

// While the device's masks are full of masks the frame uses, a small run is drawn from its
// outlines instead, and the masks grow no further.
TEST(GlyphMasks, ARunFindingTheMasksFullIsDrawnFromItsOutlines) {
    QX::Device device;
    QX::glyph_mask_cache(device)->set_byte_limit(0);
    RunFixture f("Ag");
    const Recorded r = record_run(device, f.make(), text_at(24), uint8_t(QX::BlendMode::source_over));
    ASSERT_FALSE(r.draws.empty());
    for (const auto& d : r.draws) {
        EXPECT_NE(d.program(), QX::Program::mask_accumulate);
        EXPECT_NE(d.program(), QX::Program::mask_color);
    }
    EXPECT_TRUE(std::any_of(r.draws.begin(), r.draws.end(),
                            [](const auto& d) {
                                return d.program() >= QX::Program::path_edges &&
                                       d.program() <= QX::Program::path_distance;
                            }))
        << "first program " << int(r.draws[0].program());
    EXPECT_EQ(QX::glyph_mask_cache(device)->count(), 0u);
}

// A colour paints the masks straight, in one draw, where that shows as painting their union
// once: a single glyph of any alpha, or an opaque colour over the backdrop. Translucent runs
// of several glyphs and other blend modes accumulate first.
TEST(GlyphMasks, AColourPaintsMasksStraightWhereTheyCannotShowOverlaps) {
    QX::Device device;
    RunFixture one("A"), two("AV");
    const uint8_t over = uint8_t(QX::BlendMode::source_over), multiply = uint8_t(QX::BlendMode::multiply);
    const struct {
        const char* name;
        RunFixture& run;
        float alpha;
        uint8_t blend;
        std::vector<uint8_t> programs;
    } cases[] = {
        {"one translucent glyph", one, 0.5f, over, {QX::Program::mask_color}},
        {"two opaque glyphs", two, 1, over, {QX::Program::mask_color}},
        {"two translucent glyphs", two, 0.5f, over, {QX::Program::mask_accumulate, QX::Program::accumulator_color}},
        {"two opaque glyphs multiplied",
         two,
         1,
         multiply,
         {QX::Program::mask_accumulate, QX::Program::accumulator_color}},
    };
    for (const auto& c : cases) {
        const Recorded r = record_run(device, c.run.make(), text_at(24), c.blend, c.alpha);
        std::vector<uint8_t> programs;
        for (const auto& d : r.draws) programs.push_back(d.program());
        EXPECT_EQ(programs, c.programs) << c.name;
        ASSERT_FALSE(r.draws.empty()) << c.name;
        EXPECT_EQ(r.draws[0].instances, uint32_t(c.run.glyphs.size())) << c.name;
        EXPECT_EQ(uint8_t(r.draws.back().state >> QX::blend_mode_shift), c.blend) << c.name;
    }
}

// A run drawn as a distance field has its mask made tile by tile over the pass pixels it
// covers, each tile one mask no larger than the largest tile, so that a run wider than a
// 16-bit mask could span is drawn whole; tiles without coverage make none.
TEST(GlyphMasks, ADistanceFieldRunIsMaskedInTilesOfThePass) {
    QX::Device device;
    QX::RecordingFrame frame(device);
    QX::RecordingPass pass(frame);
    pass.bounds = QX::Bounds(0, 0, 20000, 64);
    RunFixture f("WWWWWWWW");
    constexpr uint8_t inner_distance = 2;
    const Glyphs run = f.GlyphRunFixture::make(quantized, inner_distance, 0.01f);
    // Eight glyphs an em of 2400 pixels each: their tops and bottoms lie far beyond the pass.
    const AffineTransform m{2400, 0, 0, -2400, 100, 1000};
    QX::GPURender::CoverageItem item;
    item.transform = &m;
    item.glyphs = &run;
    QX::Fill::Color color{};
    color.r = QX::half(1.0f);
    color.a = QX::half(0.5f);
    const uint8_t over = uint8_t(QX::BlendMode::source_over);
    QX::Path::ColorPaint paint(color, false, over);
    QX::GPURender::draw_coverage(pass, item, m, paint, over);
    ASSERT_GE(pass.draws.size(), 2u);
    EXPECT_EQ(pass.draws.back().program(), QX::Program::accumulator_color) << "painted once";
    int64_t reach = 0;
    for (size_t k = 0; k + 1 < pass.draws.size(); ++k) {
        const auto& d = pass.draws[k];
        ASSERT_EQ(d.program(), QX::Program::mask_accumulate);
        ASSERT_EQ(d.instances, 1u);
        QX::GPURender::MaskRecord record;
        std::memcpy(&record, frame.buffer(d.segments.buffer)->contents() + d.segments.offset, sizeof record);
        EXPECT_LE(record.width, 1024);
        EXPECT_EQ(record.height, 64);
        EXPECT_EQ(record.length, uint32_t(record.width) * uint32_t(record.height));
        EXPECT_EQ(d.bounds, QX::Bounds(record.x, record.y, record.width, record.height));
        reach = std::max(reach, int64_t(record.x) + record.width);
    }
    EXPECT_GT(reach, 16384);
}

// A frame hands a distance-field run to the CPU when its ramp reaches so far that not even
// the smallest tile's bitmap would stay within bounds; runs of an ordinary reach, and other
// runs, are drawn.
TEST(GlyphMasks, ADistanceRampReachingTooFarCannotBeDrawn) {
    RunFixture f("Wo");
    constexpr uint8_t antialiased = 0, outer_distance = 3;
    const struct {
        const char* name;
        uint8_t mode;
        float distance;
        double em;
        bool drawable;
    } cases[] = {
        {"a ramp of a tenth of an em", outer_distance, 0.1f, 400, true},
        {"a ramp of an em, small", outer_distance, 1, 40, true},
        {"a ramp of an em, large", outer_distance, 1, 2000, false},
        {"antialiased, large", antialiased, 1, 2000, true},
    };
    for (const auto& c : cases) {
        const Glyphs run = f.GlyphRunFixture::make(quantized, c.mode, c.distance);
        const AffineTransform m{c.em, 0, 0, -c.em, 10, 10};
        QX::GPURender::CoverageItem item;
        item.glyphs = &run;
        EXPECT_EQ(QX::GPURender::undrawable_coverage(item, m).empty(), c.drawable) << c.name;
    }
}
