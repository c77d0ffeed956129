// Glyph-run coverage and the glyph path cache, with DejaVu Sans: bounds that hold the
// rendered glyphs, quantisation, interpolation, the archive message, drawing on a 2-D
// context, and cached outlines against the font library's own rendering.

#include "CoverageTestSupport.h"
#include "GlyphRunFixture.h"

#include "archive/FontSubset.h"
#include "base/BlendMode.h"
#include "base/Fonts.h"
#include "coverage/GlyphPathCache.h"
#include "coverage/GlyphRenderer.h"
#include "coverage/GlyphRun.h"
#include "gpu/Recording.h"
#include "xml/XMLDocument.h"

#include <Vantrel/QXShape.h>

#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using QX::AffineTransform;
using QX::Point2f;
using QX::Rect;
using QX::Coverage::Glyphs;

namespace {

using qxtest::GlyphRunFixture;

// The run filled through the font library at the transform (size 40, top-left origin).
qxtest::Mask rendered(const Glyphs& run, const AffineTransform& t, int w, int h, float alpha = 1) {
    return qxtest::engine_mask(w, h, [&](QX::GXContext& c) {
        c.platform().concatCTM(GXAffineTransform(t.a, t.b, t.c, t.d, t.tx, t.ty));
        QX::Fill::Color color = qxtest::opaque_white();
        color.a = QX::half(alpha);
        run.fill(c, color);
    });
}

} // namespace

TEST(GlyphCoverage, BoundsHoldTheRenderedGlyphs) {
    GlyphRunFixture run("Hgjq{W}");
    const Glyphs glyphs = run.make();
    // Text is y-up in em units: flip it into the top-left mask at size 40.
    const AffineTransform t{40, 0, 0, -40, 10, 60};
    const qxtest::Mask mask = rendered(glyphs, t, 256, 96);
    ASSERT_GT(qxtest::coverage(mask), 500);
    const Rect bounds = glyphs.bounds(t, 0);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            if (mask.at(x, y) == 0) continue;
            ASSERT_TRUE(x + 1 > bounds.origin.x && x < bounds.origin.x + bounds.size.x && y + 1 > bounds.origin.y &&
                        y < bounds.origin.y + bounds.size.y)
                << x << "," << y;
        }
    // And every glyph box the font library reports, placed at its position.
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const GXRect box = run.font->font().glyphBoundingBox(run.glyphs[i]);
        if (box.isNull()) continue;
        const Rect placed = Rect(run.positions[i].x + float(box.origin.x), run.positions[i].y + float(box.origin.y),
                                 float(box.size.width), float(box.size.height)) *
                            t;
        EXPECT_TRUE(bounds.contains(placed)) << i;
    }
    // Spaces have empty boxes: the zero rect, not the union of the positions.
    GlyphRunFixture spaces("   ");
    EXPECT_EQ(spaces.make().glyph_bounds(0, 3), Rect());
    EXPECT_EQ(spaces.make().bounds(t, 0), Rect());
    // Glyph ids outside the font give empty boxes too.
    GlyphRunFixture hostile("A");
    hostile.glyphs[0] = 60000;
    EXPECT_EQ(hostile.make().glyph_bounds(0, 1), Rect());
}

TEST(GlyphCoverage, DilationPresetsAndQuantisation) {
    for (uint32_t style = 0; style < 0x1000; style += 0x40)
        for (float scale : {0.1f, 1.0f, 100.0f, 1e6f}) {
            const Point2f d = QX::Coverage::font_dilation_parameters(style, {10, 10}, scale);
            EXPECT_LE(d.x, 0.3f);
            EXPECT_LE(d.y, 0.3f);
        }
    // Each preset of both encodings, read at unit scale with a request of (0.5, 0.25).
    const struct {
        uint32_t style;
        Point2f expected;
    } presets[] = {
        {Glyphs::style_preset_family | 1 * Glyphs::style_preset_code_unit, {0, 0}},
        {Glyphs::style_preset_family | 2 * Glyphs::style_preset_code_unit, {0.007986f, 0.010043f}},
        {Glyphs::style_preset_family | 3 * Glyphs::style_preset_code_unit, {0.0121f, 0.015125f}},
        {Glyphs::style_preset_family | 4 * Glyphs::style_preset_code_unit, {0.01694f, 0.02057f}},
        {Glyphs::style_preset_family | 5 * Glyphs::style_preset_code_unit, {0.00125f, 0.0018f}},
        {Glyphs::style_preset_family | 6 * Glyphs::style_preset_code_unit, {0.105f, 0.013125f}},
        {Glyphs::style_preset_family | 7 * Glyphs::style_preset_code_unit, {0.15f, 0.075f}},
        {0x080, {0.007986f, 0.010043f}},
        {0x100, {0.010043f, 0.012584f}},
        {0x180, {0.0121f, 0.015125f}},
        {0x400, {0.15f, 0.075f}},
        {0x480, {0.15f, 0.075f}},
        {0x500, {0, 0}},
        {0x580, {0, 0}},
        {0x880, {0, 0}},
        {0xc80, {0, 0}},
        {0x070, {0, 0}},
    };
    for (const auto& preset : presets) {
        const Point2f d = QX::Coverage::font_dilation_parameters(preset.style, {0.5f, 0.25f}, 1);
        EXPECT_FLOAT_EQ(d.x, preset.expected.x) << std::hex << preset.style;
        EXPECT_FLOAT_EQ(d.y, preset.expected.y) << std::hex << preset.style;
    }

    // Quarter-pixel steps along a line of text; none without the style bit or for
    // transforms past the cached mask area.
    const GXAffineTransform size20(20, 0, 0, 20, 0, 0);
    EXPECT_EQ(QXShapeGetFontQuantizationLevel(size20, 8), GXSize(4, 1));
    EXPECT_EQ(QXShapeGetFontQuantizationLevel(size20, 0), GXSize(0, 0));
    EXPECT_EQ(QXShapeGetFontQuantizationLevel(GXAffineTransform(1e6, 0, 0, 1e6, 0, 0), 8), GXSize(0, 0));
    const GXSize error = QXShapeGetPredictedFontQuantizationError(size20, GXSize(4, 1), GXPoint(0.3, 0.1));
    // 20 × 0.3 = 6 and 20 × 0.1 = 2: already on a step, moved by the bias only.
    EXPECT_NEAR(error.width, 0, 1e-5);
    const GXSize off = QXShapeGetPredictedFontQuantizationError(size20, GXSize(4, 1), GXPoint(0.31, 0.11));
    EXPECT_NEAR(off.width, -0.2, 1e-4); // 6.2 moves down to 6.0
    EXPECT_NEAR(off.height, -0.2, 1e-4);

    GlyphRunFixture run("ab");
    run.positions = {{0.31f, 0.11f}, {0.9f, 0.11f}};
    Glyphs glyphs = run.make(8);
    glyphs.disable_subpixel_quantization(AffineTransform{20, 0, 0, 20, 0, 0});
    EXPECT_EQ(glyphs.rendering_style() & 8, 0u);
    EXPECT_NEAR(glyphs.positions()[0].x * 20, 6.0, 1e-3);
    EXPECT_NEAR(glyphs.positions()[0].y * 20, 2.0, 1e-3);
    // Past the mask area: positions stay, the bit goes.
    Glyphs huge = run.make(8);
    huge.disable_subpixel_quantization(AffineTransform{1e6, 0, 0, 1e6, 0, 0});
    EXPECT_EQ(huge.positions()[0].x, 0.31f);
    EXPECT_EQ(huge.rendering_style() & 8, 0u);
}

TEST(GlyphCoverage, Interpolation) {
    GlyphRunFixture a("Vantrel"), b("Vantrel");
    const Glyphs first = a.make(), second = b.make();
    const QX::Coverage::MixOp op{7, 0, 0, 0};
    // Font objects of one face at one size are the same font, as runs recorded apart hold:
    // equal geometry is equal (4). The face at another size mixes as unchanged (2).
    EXPECT_EQ(first.can_mix(op, second), QX::Mixable::equal);
    EXPECT_EQ(first.can_mix(op, a.make()), QX::Mixable::equal);
    GlyphRunFixture resized("Vantrel");
    resized.font->release();
    resized.font = new QX::Font(a.font->font().withSize(2));
    resized.positions = a.positions;
    EXPECT_EQ(first.can_mix(op, resized.make()), QX::Mixable::still);
    b.positions[3].x += 0.5f;
    const Glyphs moved = b.make();
    EXPECT_EQ(first.can_mix(op, moved), QX::Mixable::mixable);
    Glyphs mixing = a.make();
    mixing.mix({op, 0.5f, nullptr}, moved, AffineTransform{}, AffineTransform{}, AffineTransform{}, a.heap);
    EXPECT_NEAR(mixing.positions()[3].x, a.positions[3].x + 0.25f, 1e-5);
    GlyphRunFixture other("Vantrex");
    EXPECT_EQ(first.can_mix(op, other.make()), QX::Mixable::none);
}

namespace {

// Fonts travel as their whole file and come back by name.
class FontByName final : public QX::Encoder::Delegate, public QX::Decoder::Delegate {
public:
    std::optional<QX::Bytes> encode_font(const GXFont& font) override { return QX::font_file_bytes(font); }
    std::optional<QX::Bytes> encode_font_subset(const GXFont&, const QX::Bytes& subset,
                                                const std::set<uint16_t>&) override {
        return subset;
    }
    std::optional<QX::Bytes> encode_image(uint32_t, const void*) override { return std::nullopt; }
    std::optional<GXFont> decode_font(QX::DataRange bytes) override {
        if (bytes.length == 0) return std::nullopt;
        return QX::gx_font_create_with_name("DejaVu Sans");
    }
    std::optional<QX::Decoder::Image> decode_image(QX::DataRange) override { return std::nullopt; }
};

} // namespace

TEST(GlyphCoverage, ArchiveDescriptionAndHostileMessages) {
    GlyphRunFixture run("Hi");
    const Glyphs glyphs = run.make(8, 3, 1.5f);
    // The font's shared entry (field 15) comes first, then the coverage under field 1.
    FontByName delegate;
    QX::Encoder encoder(&delegate);
    glyphs.prepare_encode(encoder);
    encoder.prepare_fonts();
    ASSERT_GT(encoder.size(), 0u);
    const size_t entries = encoder.size();
    glyphs.encode(encoder);
    ASSERT_FALSE(encoder.error());
    auto data = encoder.take_data();
    ASSERT_TRUE(data);
    const std::vector<uint8_t> all(data->bytes.get(), data->bytes.get() + data->size);
    const std::vector<uint8_t> bytes(all.begin() + long(entries), all.end());
    QX::Encoder framing;
    framing.key(1, QX::wire_length_delimited);
    framing.encode_data(bytes.data(), bytes.size());
    std::vector<uint8_t> framed(all.begin(), all.begin() + long(entries));
    framed.insert(framed.end(), framing.data(), framing.data() + framing.size());

    QX::Heap heap(nullptr, 0, 0);
    QX::Decoder decoder(framed.data(), framed.data() + framed.size(), heap, &delegate);
    Glyphs back;
    while (const auto field = decoder.next_field()) {
        if (QX::ProtobufDecoder::field_number(field) == 15) {
            decoder.push_shared(field);
        } else {
            decoder.begin_message();
            back.decode(decoder);
            decoder.end_message();
        }
    }
    EXPECT_FALSE(decoder.error());
    ASSERT_EQ(back.count(), 2u);
    ASSERT_NE(back.font(), nullptr);
    EXPECT_EQ(back.glyphs()[1], run.glyphs[1]);
    EXPECT_EQ(back.positions()[1].x, run.positions[1].x);
    EXPECT_EQ(back.rendering_mode(), 3);
    EXPECT_EQ(back.distance(), 1.5f);
    EXPECT_EQ(back.rendering_style(), 8u);

    // An unprepared font is an encoder error; rendering mode 7 decodes as the default.
    QX::Encoder unprepared;
    glyphs.encode(unprepared);
    EXPECT_TRUE(unprepared.error());
    const std::vector<uint8_t> mode7 = {0x28, 0x07};
    QX::Decoder mode_decoder(mode7.data(), mode7.data() + mode7.size(), heap);
    Glyphs defaults;
    defaults.decode(mode_decoder);
    EXPECT_EQ(defaults.rendering_mode(), 0);
    EXPECT_EQ(defaults.count(), 0u);

    QX::SexpString sexp;
    QX::XML::print_attributes(sexp, glyphs);
    EXPECT_NE(sexp.text().find("(rendering-style \"8\")"), std::string::npos) << sexp.text();
    EXPECT_NE(sexp.text().find("(outer-distance \"1.5\")"), std::string::npos) << sexp.text();
    EXPECT_NE(sexp.text().find("(glyphs \"" + std::to_string(run.glyphs[0])), std::string::npos) << sexp.text();

    if (!qxtest::have_protoc()) GTEST_SKIP() << "protoc is not installed";
    const auto text = qxtest::protoc_decode("GlyphCoverage", bytes);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("font {"), std::string::npos) << *text;
    EXPECT_NE(text->find("glyph: " + std::to_string(run.glyphs[0])), std::string::npos) << *text;
    EXPECT_NE(text->find("rendering_mode: 3"), std::string::npos) << *text;
}

TEST(GlyphCoverage, TranslucentRunsBlendOnceWhereGlyphsOverlap) {
    GlyphRunFixture run("OO");
    run.positions = {{0, 0}, {0, 0}}; // the same glyph twice, on top of itself
    const AffineTransform t{40, 0, 0, -40, 10, 50};
    const qxtest::Mask two = rendered(run.make(), t, 64, 64, 0.5f);
    uint8_t darkest = 0;
    for (uint8_t v : two.alpha) darkest = std::max(darkest, v);
    EXPECT_NEAR(darkest, 128, 2); // one layer at half alpha, not 0.75
    // A single glyph draws directly with the colour's alpha: the same interior.
    GlyphRunFixture single("O");
    const qxtest::Mask one = rendered(single.make(), t, 64, 64, 0.5f);
    uint8_t single_darkest = 0;
    for (uint8_t v : one.alpha) single_darkest = std::max(single_darkest, v);
    EXPECT_EQ(single_darkest, darkest);
}

// ---- glyph path cache ----

TEST(GlyphPathCache, BucketsHitsAndEmptyGlyphs) {
    QX::Device device;
    QX::RecordingFrame frame(device, 100);
    QX::RenderParams params{&frame};
    QX::GlyphPathCache cache;
    const GXFont font = *QX::gx_font_create_with_name("DejaVu Sans");
    const uint16_t glyph = static_cast<uint16_t>(font.shape("g").glyphs[0].glyph);
    auto lookup = [&](float scale, uint16_t g = 0) {
        AffineTransform t{scale, 0, 0, scale, 0, 0};
        return cache.lookup_glyph(font, g ? g : glyph, t, {0, 0}, params, 0).get();
    };
    const auto* a = lookup(1.5f);
    const auto* b = lookup(1.9f);
    EXPECT_EQ(a, b); // both in the bucket of 2
    EXPECT_NE(lookup(2.0f), a);
    EXPECT_EQ(cache.misses(), 2u);
    EXPECT_EQ(cache.hits(), 1u);
    EXPECT_EQ(QX::GlyphPathCache::scale_bucket(1, false), 2);
    EXPECT_NEAR(QX::GlyphPathCache::scale_bucket(2, true), 1.953125, 1e-6);

    const uint16_t space = static_cast<uint16_t>(font.shape(" ").glyphs[0].glyph);
    const auto* empty = lookup(1, space);
    EXPECT_TRUE(empty->records.empty());
    lookup(1, space);
    EXPECT_EQ(cache.misses(), 3u);
    EXPECT_EQ(lookup(1, 65000)->records.size(), 0u); // a glyph id outside the font

    // The contour start of an outline carries (records - 1, total steps).
    const auto& path = *a;
    ASSERT_GT(path.records.size(), 2u);
    EXPECT_EQ(path.records[0].first_step, path.records.size() - 1);
    uint32_t total;
    std::memcpy(&total, &path.records[0].step_reciprocal, 4);
    EXPECT_EQ(total, path.total_steps);
    EXPECT_EQ(path.last_used, 100u);
}

TEST(GlyphPathCache, PruneByAge) {
    QX::Device device;
    QX::GlyphPathCache cache;
    const GXFont font = *QX::gx_font_create_with_name("DejaVu Sans");
    EXPECT_FALSE(cache.prune(1000)); // empty: nothing printed, false
    auto use = [&](uint16_t glyph, uint32_t tick, float scale = 1) {
        QX::RecordingFrame frame(device, tick);
        AffineTransform t{scale, 0, 0, scale, 0, 0};
        cache.lookup_glyph(font, glyph, t, {0, 0}, QX::RenderParams{&frame}, 0);
    };
    // Under 128 KiB: only what is 384 ticks old or more goes.
    use(36, 1000);
    use(37, 1500);
    use(38, 1790);
    EXPECT_TRUE(cache.prune(1800));
    EXPECT_EQ(cache.count(), 2u);
    // Over 128 KiB: age limits halve until the records fit.
    QX::GlyphPathCache big;
    uint32_t tick = 5000;
    for (uint16_t g = 36; big.bytes() < 0x20000 + 40000 && g < 3000; ++g) {
        QX::RecordingFrame frame(device, tick);
        AffineTransform t{512, 0, 0, 512, 0, 0};
        big.lookup_glyph(font, g, t, {0, 0}, QX::RenderParams{&frame}, 0);
        tick += 1;
    }
    ASSERT_GE(big.bytes(), 0x20000u);
    const uint64_t before = big.count();
    big.prune(tick);
    EXPECT_LT(big.bytes(), 0x20000u + 40000);
    EXPECT_LT(big.count(), before);
    EXPECT_GT(big.count(), 0u);
    // Dropping everything through the device.
    QX::glyph_path_cache(device);
    EXPECT_FALSE(device.prune_caches(true, tick));
    EXPECT_FALSE(QX::has_glyph_path_cache(device));
}

TEST(GlyphPathCache, CachedOutlinesFillLikeTheFontLibrary) {
    QX::Device device;
    QX::RecordingFrame frame(device, 0);
    QX::GlyphPathCache cache;
    const GXFont font = *QX::gx_font_create_with_name("DejaVu Sans");
    for (const char* text : {"g", "&", "@", "Q"}) {
        const uint16_t glyph = static_cast<uint16_t>(font.shape(text).glyphs[0].glyph);
        AffineTransform t{48, 0, 0, 48, 0, 0};
        const auto& path = *cache.lookup_glyph(font, glyph, t, {0, 0}, QX::RenderParams{&frame}, 0);
        // The records walked as Cairo draws them, in font units mapped by the scaled transform
        // (y flipped into the top-left mask).
        const qxtest::Mask cached = qxtest::render(80, 80, [&](cairo_t* cr) {
            cairo_translate(cr, 10, 60);
            cairo_scale(cr, t.a, -t.d);
            for (size_t i = 0; i < path.records.size(); ++i) {
                const auto& r = path.records[i];
                if (r.step_reciprocal == 0 || i == 0) {
                    cairo_move_to(cr, r.end.x, r.end.y);
                    continue;
                }
                cairo_curve_to(cr, r.control1.x, r.control1.y, r.control2.x, r.control2.y, r.end.x, r.end.y);
            }
            cairo_fill(cr);
        });
        QX::Heap heap(nullptr, 0, 0);
        auto* shared = new QX::Font(font);
        const uint16_t glyphs[] = {glyph};
        const Point2f at[] = {{0, 0}};
        const Glyphs run(heap, shared, 1, glyphs, at, 0, {0, 0}, 0, 0, false);
        shared->release();
        const qxtest::Mask reference = rendered(run, AffineTransform{48, 0, 0, -48, 10, 60}, 80, 80);
        EXPECT_LT(qxtest::difference(cached, reference), 6.0) << text;
        EXPECT_GT(qxtest::coverage(reference), 100) << text;
    }
}

// An outline a frame holds stays whole once the cache has pruned it: the frame lays out the
// records it was handed, whatever the device's collection did meanwhile.
TEST(GlyphPathCache, AHeldOutlineOutlivesItsPruning) {
    QX::Device device;
    QX::RecordingFrame frame(device, 10);
    QX::GlyphPathCache cache;
    const GXFont font = *QX::gx_font_create_with_name("DejaVu Sans");
    AffineTransform t{48, 0, 0, 48, 0, 0};
    const auto held = cache.lookup_glyph(font, static_cast<uint16_t>(font.shape("&").glyphs[0].glyph), t, {0, 0},
                                         QX::RenderParams{&frame}, 0);
    ASSERT_GT(held->records.size(), 2u);
    std::vector<uint8_t> before(held->records.size() * sizeof(QX::GlyphPathCache::Record));
    std::memcpy(before.data(), held->records.data(), before.size());
    EXPECT_FALSE(cache.prune(100000));
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(held.use_count(), 1) << "the frame's alone";
    ASSERT_EQ(held->records.size() * sizeof(QX::GlyphPathCache::Record), before.size());
    EXPECT_EQ(std::memcmp(held->records.data(), before.data(), before.size()), 0);
}

// Frames on two threads draw text from the device's outlines while its collection ages
// them and now and then drops them: every frame draws its whole run, the same bytes as a
// frame of that size drawn alone.
TEST(GlyphPathCache, FramesDrawTextWhileTheDevicePrunesItsOutlines) {
    QX::Device device;
    GlyphRunFixture f("Quartz jigs &@");
    const Glyphs run = f.make();
    const uint8_t over = uint8_t(QX::BlendMode::source_over);
    // Sizes across four scale buckets, so that frames keep flattening glyphs anew.
    auto em_of = [](int k) { return 12.0 + 7.0 * (k % 20); };
    // The bytes a frame of the size commits, drawn with nothing else going on.
    auto draw = [&](double em, uint32_t tick) -> uint64_t {
        QX::RecordingFrame frame(device, tick);
        QX::RecordingPass pass(frame);
        pass.bounds = QX::Bounds(0, 0, 1200, 200);
        QX::Fill::Color color{};
        color.a = QX::half(1.0f);
        QX::Path::ColorPaint paint(color, false, over);
        if (!QX::render_glyph_paths(pass, AffineTransform{em, 0, 0, -em, 4, 150}, run, paint, over)) return 0;
        return frame.bytes_committed();
    };
    std::vector<uint64_t> alone(20);
    for (int k = 0; k < 20; ++k) alone[size_t(k)] = draw(em_of(k), 1);
    ASSERT_GT(alone[0], 0u);

    std::atomic<uint32_t> tick{2};
    std::atomic<int> running{2};
    std::atomic<int> wrong{0};
    auto frames = [&](int first) {
        for (int k = first; k < first + 300; ++k)
            if (draw(em_of(k), tick.load()) != alone[size_t(k % 20)]) ++wrong;
        --running;
    };
    std::thread a(frames, 0), b(frames, 7);
    int prunes = 0;
    while (running.load() > 0) {
        // Each prune is long after the frames' ticks: everything they left goes.
        device.prune_caches(prunes % 8 == 7, tick.fetch_add(1000) + 1000);
        ++prunes;
        std::this_thread::yield();
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(prunes, 1);
}
