/*
 * Exercises the path from a font name to a glyph outline ready for filling. Font lookup by name
 * gives an em-unit font, whose raw outline is flattened to polygons, optionally jittered by a tiny
 * amount, and kept in a cache belonging to the face. Small helpers build test shapes and compare
 * fills by sampling points, so the normalizer is judged by what it paints and not by the vertices
 * it picks. Reference paths are computed directly, outside the cache, and compared with what the
 * cached route hands out, also from several threads and in child processes with the workaround
 * switch set.
 */
#include "base/FontOutlines.h"
#include "base/Fonts.h"
#include "base/Switches.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace QX;

namespace {

// Throws instead of skipping, so on a machine without a usable font the tests that call this fail
// and do not pass unnoticed.
GXFont test_font() {
    const auto font = gx_font_create_with_name("DejaVu Sans");
    if (!font) throw std::runtime_error("no font installed");
    return *font;
}

// Takes the first glyph of the shaped run; at(0) throws if shaping yields none.
GXGlyph glyph_of(const GXFont& font, const char* character) { return font.shape(character).glyphs.at(0).glyph; }

// The order of the points sets the winding direction, which the non-zero fill tests depend on.
GXPath polygon(std::initializer_list<GXPoint> points) {
    GXMutablePath path;
    path.addLines(std::vector<GXPoint>(points));
    path.closeSubpath();
    return path.copy();
}

// Parts stay separate subpaths with their own directions, so winding numbers add up where they
// overlap.
GXPath joined(std::initializer_list<GXPath> parts) {
    GXMutablePath path;
    for (const GXPath& part : parts) path.addPath(part);
    return path.copy();
}

// An empty path passes too, since all_of over nothing is true; callers that need content must
// check for it themselves.
bool only_polygons(const GXPath& path) {
    const auto elements = path.elements();
    return std::all_of(elements.begin(), elements.end(), [](const GXPathElement& e) {
        return e.type == GXPathElementType::moveToPoint || e.type == GXPathElementType::addLineToPoint ||
               e.type == GXPathElementType::closeSubpath;
    });
}

// How many points of a grid over the box fill differently in the two paths, the first
// with the non-zero rule, the second with the given rule.
int fill_differences(const GXPath& original, const GXPath& normalized, GXPathFillRule rule, GXRect box, int steps) {
    int differences = 0;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            // The odd fractions keep samples off the edges of the test shapes, where inside and
            // outside are ambiguous. For a box from -0.5 to 3.5 and 40 steps, x runs -0.463,
            // -0.363 and so on, missing the edges at 0, 1, 2 and 3. Using different fractions for
            // x and y also keeps samples off the bow tie's diagonals.
            const GXPoint p{box.minX() + box.width() * (i + 0.37) / steps,
                            box.minY() + box.height() * (j + 0.61) / steps};
            if (original.containsPoint(p, GXPathFillRule::winding) != normalized.containsPoint(p, rule)) ++differences;
        }
    }
    return differences;
}

} // namespace

// The rewriting swaps a prefix and carries the rest over, so a style suffix such as -Bold
// survives, while a name shorter than the prefix passes through unchanged.
TEST(Fonts, PrivateInterfaceFontNamesAreRewritten) {
    const struct {
        const char* name;
        const char* lookup;
    } cases[] = {
        {".DKUIFont", "system-ui"},
        {".DKUIFont-Bold", "system-ui-Bold"},
        {"DejaVu Sans", "DejaVu Sans"},
        {"x.DKUIFont", "x.DKUIFont"}, // only a leading prefix counts
        {".DKUI", ".DKUI"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_font_lookup_name(c.name), c.lookup) << c.name;

    // The rewritten name finds the interface font.
    const auto ui = gx_font_create_with_name(".DKUIFont");
    ASSERT_TRUE(ui);
    // Compared with a direct request for system-ui and not with a fixed family, because the family
    // behind that name depends on the machine.
    EXPECT_EQ(ui->familyName(), GXFont::named("system-ui", 1).familyName());
    // Fonts by name work in em units.
    const GXFont font = test_font();
    EXPECT_TRUE(font.matchesRequestedFamily());
    EXPECT_EQ(font.size(), 1);
    // At size 1 the top of a capital lies between half an em and one em; an outline left in font
    // units would reach far above 1.
    const GXRect box = gx_font_get_glyph_path(font, glyph_of(font, "H"), nullptr)->pathBoundingBox();
    EXPECT_GT(box.maxY(), 0.5);
    EXPECT_LT(box.maxY(), 1.0);
}

TEST(Fonts, CachedGlyphPathsAreMadeOnceAndKeptWithTheFace) {
    const GXFont font = test_font();
    const std::shared_ptr<GlyphOutlineCache> cache = gx_font_get_normalized_path_cache(font);
    ASSERT_TRUE(cache);
    // Every font of the face, at any size, shares the cache.
    EXPECT_EQ(gx_font_get_normalized_path_cache(font.withSize(30)), cache);
    EXPECT_EQ(gx_font_get_normalized_path_cache(*gx_font_create_with_name("DejaVu Sans")), cache);

    const GXGlyph a = glyph_of(font, "A");
    // The first call misses and stores, the second hits. The second asks at size 30 and must still
    // get the em-unit outline, so size plays no part in the lookup.
    const auto first = gx_font_get_glyph_path(font, a, cache.get());
    const auto again = gx_font_get_glyph_path(font.withSize(30), a, cache.get());
    ASSERT_TRUE(first && again);
    // A hit hands out the stored path itself, not a remade one.
    EXPECT_EQ(first->elements().data(), again->elements().data());
    EXPECT_TRUE(only_polygons(*first));
    // A lookup has two layers: the outer one says whether the glyph was recorded, the inner one
    // whether it has an outline. Both are checked before the path is read.
    const auto stored = cache->lookup(a);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->elements().data(), first->elements().data());

    // Without a cache the outline comes as the font has it: curves, em units, made afresh.
    const auto plain = gx_font_get_glyph_path(font, glyph_of(font, "O"), nullptr);
    ASSERT_TRUE(plain);
    // The letter O is used because it has curves; a straight-sided letter would be polygons with
    // or without normalization.
    EXPECT_FALSE(only_polygons(*plain));
    EXPECT_EQ(*plain, font.withSize(1).glyphPath(glyph_of(font, "O")));
}

TEST(Fonts, GlyphsWithoutOutlinesAreCachedAsTheNullMarker) {
    const GXFont font = test_font();
    GlyphOutlineCache cache;
    // A space exists in the font but draws nothing, while 0xFFFFFF lies beyond the 16-bit glyph
    // indices of an OpenType face. Both must end in the same cached state.
    for (const GXGlyph glyph : {glyph_of(font, " "), GXGlyph(0xFFFFFF)}) {
        EXPECT_FALSE(gx_font_get_glyph_path(font, glyph, nullptr));
        EXPECT_FALSE(cache.lookup(glyph)) << glyph;
        EXPECT_FALSE(gx_font_get_glyph_path(font, glyph, &cache));
        // The outer layer is now set and the inner one empty, which tells "known to have no
        // outline" apart from "not asked yet".
        const auto entry = cache.lookup(glyph);
        ASSERT_TRUE(entry) << "the miss is remembered";
        EXPECT_FALSE(*entry);
        EXPECT_FALSE(gx_font_get_glyph_path(font, glyph, &cache));
    }
    // Two glyphs were each asked for twice through the cache, so a count of 2 shows that a
    // repeated miss adds no second entry.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(Fonts, JitterIsTinyAndTheSameForEveryCall) {
    const GXFont font = test_font();
    const uint32_t units = font.metrics().unitsPerEm;
    // One sixteenth of a font unit, in ems: for 2048 units per em, about 0.0000305.
    const double amount = 0.0625 / units;
    const GXPath outline = font.withSize(1).glyphPath(glyph_of(font, "S"));
    const GXPath jittered = jitter_glyph_path(outline, units);
    ASSERT_EQ(jittered.elements().size(), outline.elements().size());

    double largest = 0;
    for (size_t i = 0; i < outline.elements().size(); ++i) {
        const GXPathElement& before = outline.elements()[i];
        const GXPathElement& after = jittered.elements()[i];
        ASSERT_EQ(after.type, before.type);
        for (int k = 0; k < before.pointCount(); ++k) {
            largest = std::max({largest, std::abs(after.points[k].x - before.points[k].x),
                                std::abs(after.points[k].y - before.points[k].y)});
        }
    }
    // The generator's values lie in [0, 1) and 0.5 is taken off, so an offset reaches at most half
    // the amount either way, or 1/32 of a font unit.
    EXPECT_LE(largest, amount / 2);
    EXPECT_GT(largest, amount / 8); // the points did move

    // The first offset is the first value of the 48-bit generator from the fixed seed.
    unsigned short state[3] = {0x1234, 0x5678, 0x9ABC};
    // erand48 advances the state array in place, so this must be its first call for the value to
    // match the x of the first point.
    const double expected_x = outline.elements()[0].points[0].x + (erand48(state) - 0.5) * amount;
    EXPECT_DOUBLE_EQ(jittered.elements()[0].points[0].x, expected_x);

    // Seeded afresh for each glyph: the same glyph comes out the same after others.
    EXPECT_EQ(jitter_glyph_path(outline, units), jittered);
    // Two caches make the S be computed twice; with one, the second request would return the
    // stored path and show nothing about the seed.
    GlyphOutlineCache first, second;
    const GXGlyph s = glyph_of(font, "S");
    const auto before_others = gx_font_get_glyph_path(font, s, &first);
    for (const char* other : {"B", "g", "8"}) gx_font_get_glyph_path(font, glyph_of(font, other), &second);
    const auto after_others = gx_font_get_glyph_path(font, s, &second);
    ASSERT_TRUE(before_others && after_others);
    EXPECT_EQ(*before_others, *after_others);
}

TEST(Fonts, TheWorkaroundSwitchTurnsTheJitterOff) {
    const GXFont font = test_font();
    const GXGlyph glyph = glyph_of(font, "e");
    // The flag is passed directly here, bypassing the switch, to get both possible results as
    // references for the child processes below.
    const auto plain = make_normalized_glyph_path(font, glyph, false);
    const auto jittered = make_normalized_glyph_path(font, glyph, true);
    ASSERT_TRUE(plain && jittered);
    EXPECT_NE(*plain, *jittered);
    EXPECT_EQ(*plain, normalize_nonzero_outline(font.withSize(1).glyphPath(glyph), font.metrics().unitsPerEm));

    // The switch is read once per process, so each setting is tried in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A workaround is turned off by its own name in any of the tried letter cases or by "yes",
    // while the name of another workaround leaves the jitter on.
    const struct {
        const char* value;
        bool jitter;
    } cases[] = {
        {nullptr, true}, {"jitter-glyph-paths", false},   {"Jitter-Glyph-Paths", false},
        {"yes", false},  {"some-other-workaround", true},
    };
    // The threadsafe style starts the test binary again and runs this test up to the exit
    // statement, so the variable must be set before that statement and stay set until the child
    // ends.
    for (const auto& c : cases) {
        qxtest::ScopedDefaults defaults;
        qxtest::ScopedEnv env("QX_DISABLE_WORKAROUNDS", c.value);
        // The child reports through its exit code: 0 when the path exists and equals the reference
        // for this setting. It needs a cache, as a call without one returns the raw outline
        // whatever the switch says.
        EXPECT_EXIT(
            {
                GlyphOutlineCache cache;
                const auto path = gx_font_get_glyph_path(font, glyph, &cache);
                std::exit(path && *path == (c.jitter ? *jittered : *plain) ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

TEST(Fonts, NormalizedOutlinesFillAloneWhatTheyFilledWithTheNonZeroRule) {
    const GXPath square = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    const GXPath shifted = polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    // Runs against the square's direction, so the winding inside is 1 - 1 = 0 and the hole stays
    // empty.
    const GXPath reversed_hole = polygon({{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}});
    // Runs the same way as the square, so the winding inside is 2: filled by the non-zero rule,
    // but empty under even-odd unless the inner contour is removed.
    const GXPath same_way_inner = polygon({{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}});
    // The edges cross at (1, 1), which is not an input vertex, and the two lobes wind in opposite
    // directions, +1 and -1. Both must stay filled.
    const GXPath bow_tie = polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    // One contour that covers the square from (1, 1) to (2, 2) twice, so overlap has to be
    // resolved within a contour as well as between contours.
    const GXPath looped = polygon({{0, 0}, {3, 0}, {3, 3}, {1, 3}, {1, 1}, {2, 1}, {2, 2}, {0, 2}});
    const struct {
        const char* name;
        GXPath path;
    } cases[] = {
        {"overlapping squares", joined({square, shifted})},
        {"square with a hole", joined({square, reversed_hole})},
        {"square over a square wound alike", joined({square, same_way_inner})},
        {"bow tie", bow_tie},
        {"self-overlapping loop", looped},
    };
    for (const auto& c : cases) {
        const GXPath normalized = normalize_nonzero_outline(c.path, 1000);
        EXPECT_TRUE(only_polygons(normalized)) << c.name;
        // Negative insets grow the box, so the samples also catch fill that strays outside the
        // shape.
        const GXRect box = c.path.boundingBox().insetBy(-0.5, -0.5);
        // Both rules must agree with the original at 1600 points. Agreement under even-odd alone
        // could hide leftover contours that the non-zero rule fills differently.
        EXPECT_EQ(fill_differences(c.path, normalized, GXPathFillRule::evenOdd, box, 40), 0) << c.name;
        EXPECT_EQ(fill_differences(c.path, normalized, GXPathFillRule::winding, box, 40), 0) << c.name;
    }

    // A glyph keeps its shape: curves become chords a fraction of a font unit away.
    const GXFont font = test_font();
    for (const char* character : {"O", "8", "&"}) {
        const GXPath outline = font.withSize(1).glyphPath(glyph_of(font, character));
        const auto normalized =
            gx_font_get_glyph_path(font, glyph_of(font, character), gx_font_get_normalized_path_cache(font).get());
        ASSERT_TRUE(normalized);
        const GXRect box = outline.pathBoundingBox();
        // A thousandth of an em is about two units in a 2048-unit face, far more than the jitter
        // moves a point.
        EXPECT_NEAR(normalized->pathBoundingBox().minX(), box.minX(), 1e-3) << character;
        EXPECT_NEAR(normalized->pathBoundingBox().maxY(), box.maxY(), 1e-3) << character;
        // Up to 4 of the 3600 samples may differ, since a point very near a curve can fall on the
        // other side of its chord.
        EXPECT_LE(fill_differences(outline, *normalized, GXPathFillRule::evenOdd, box, 60), 4) << character;
    }
}

TEST(Fonts, HostileOutlinesStayBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GXMutablePath wild;
    wild.moveTo({0, 0});
    // The ends are ordinary but the control points are enormous; splitting such a curve to a fixed
    // tolerance would call for a huge number of chords.
    wild.curveTo({1e30, -1e30}, {-1e30, 1e30}, {1, 0});
    wild.lineTo({nan, inf});
    wild.closeSubpath();
    const GXPath result = normalize_nonzero_outline(wild.copy(), 2048);
    // An empty result passes this loop, so dropping a hopeless outline is acceptable while
    // emitting NaN or infinity is not.
    for (const GXPathElement& e : result.elements()) {
        for (int k = 0; k < e.pointCount(); ++k)
            EXPECT_TRUE(std::isfinite(e.points[k].x) && std::isfinite(e.points[k].y));
    }
    EXPECT_LT(result.elements().size(), 100000u);
    EXPECT_TRUE(normalize_nonzero_outline(GXPath(), 1000).isEmpty());
}

TEST(Fonts, ManyThreadsShareOneCache) {
    const GXFont font = test_font();
    GlyphOutlineCache cache;
    constexpr GXGlyph glyph_count = 48;
    constexpr int thread_count = 8;
    // Sized in full before the threads start; a thread writes its own row and nothing is
    // reallocated, so the results need no lock.
    std::vector<std::vector<std::optional<GXPath>>> seen(thread_count, std::vector<std::optional<GXPath>>(glyph_count));
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::vector<GXGlyph> order(glyph_count);
            for (GXGlyph g = 0; g < glyph_count; ++g) order[g] = g;
            // Seeding with the thread number gives the threads different but repeatable orders, so
            // that misses and hits on the same glyph overlap.
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            // In the second round a thread asks for glyphs it has already requested, which covers
            // hits as well as misses.
            for (int round = 0; round < 2; ++round) {
                for (const GXGlyph g : order) seen[t][g] = gx_font_get_glyph_path(font, g, &cache);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(cache.size(), glyph_count);
    for (GXGlyph g = 0; g < glyph_count; ++g) {
        const auto entry = cache.lookup(g);
        ASSERT_TRUE(entry);
        // Computed without the cache but with the process's own jitter setting, so the test holds
        // whether or not the switch is set.
        const auto expected = make_normalized_glyph_path(font, g, !disable_workaround("jitter-glyph-paths"));
        EXPECT_EQ(entry->has_value(), expected.has_value()) << g;
        for (int t = 0; t < thread_count; ++t) {
            EXPECT_EQ(seen[t][g].has_value(), expected.has_value());
            if (expected && seen[t][g]) {
                EXPECT_EQ(*seen[t][g], *expected) << "glyph " << g << " thread " << t;
            }
        }
    }
}

TEST(Fonts, OnlyVariableFontsHaveAStrokingCache) {
    // The installed faces are static: no variable font is there to take the other road.
    const GXFont font = test_font();
    // A precondition of the next check: with a variable font installed under this name the null
    // result would not be expected.
    ASSERT_FALSE(font.hasVariationAxes());
    EXPECT_EQ(gx_font_get_path_cache_for_stroking(font), nullptr);
    EXPECT_NE(gx_font_get_normalized_path_cache(font), nullptr);
}
