/*
 * Checks that a font can be looked up by family, measured, shaped and turned into outlines, using
 * an installed DejaVu Sans. A looked-up font shapes text into a line of positioned glyphs; single
 * glyph ids then go to the outline and box calls, and the whole line to the line path and image
 * bounds. The tests share no state. Expected values are largely relations between results, such as
 * doubling with size or summing advances, rather than fixed measurements.
 */
#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

TEST(GXFontLookup, KnownFamilyMatchesAndUnknownFallsBackToSans) {
    // The lower-case request still counts as a match, and the font reports the family's own
    // spelling, not the one asked for.
    const GXFont known = GXFont::named("dejavu sans", 12);
    EXPECT_TRUE(known.matchesRequestedFamily());
    EXPECT_EQ(known.familyName(), "DejaVu Sans");

    const GXFont unknown = GXFont::named("No Such Family 7f3a", 12);
    EXPECT_FALSE(unknown.matchesRequestedFamily());
    EXPECT_EQ(unknown.filePath(), GXFont::defaultSans(12).filePath());
    EXPECT_GT(unknown.metrics().ascent, 0);

    // The weight trait chooses another face of the family.
    const GXFont bold = GXFont::named("DejaVu Sans", 12, 0.75);
    EXPECT_NE(bold.filePath(), known.filePath());
    EXPECT_NE(bold, known);
    // Equality ignores how the request was spelled: this font and the one asked for in lower case
    // are equal.
    EXPECT_EQ(GXFont::named("DejaVu Sans", 12), known);
}

TEST(GXFontMetricsAndShaping, MetricsScaleWithSize) {
    const GXFont font = GXFont::named("DejaVu Sans", 20);
    const GXFontMetrics m = font.metrics();
    EXPECT_EQ(m.unitsPerEm, 2048u);
    EXPECT_GT(m.ascent, m.capHeight);
    EXPECT_GT(m.capHeight, m.xHeight);
    EXPECT_GT(m.xHeight, 0);
    // Descent is a positive distance below the baseline, not a negative coordinate.
    EXPECT_GT(m.descent, 0);
    EXPECT_GE(m.leading, 0);
    const GXFontMetrics doubled = font.withSize(40).metrics();
    EXPECT_DOUBLE_EQ(doubled.ascent, 2 * m.ascent);
    EXPECT_DOUBLE_EQ(doubled.capHeight, 2 * m.capHeight);
}

TEST(GXFontMetricsAndShaping, HelloShapesToFiveAdvancingGlyphs) {
    const GXFont font = GXFont::named("DejaVu Sans", 16);
    const GXGlyphLine line = font.shape("Hello");
    // Must stop the test on a mismatch, since glyphs 2 and 3 are indexed below.
    ASSERT_EQ(line.glyphs.size(), 5u);
    double pen = 0;
    for (size_t i = 0; i < line.glyphs.size(); ++i) {
        const GXShapedGlyph& g = line.glyphs[i];
        SCOPED_TRACE(i);
        EXPECT_GT(g.advance.width, 0);
        EXPECT_NE(g.glyph, 0u); // no missing-glyph boxes
        EXPECT_EQ(g.cluster, i);
        // Each glyph sits at the sum of the advances before it, starting from 0.
        EXPECT_NEAR(g.position.x, pen, 1e-9);
        pen += g.advance.width;
    }
    EXPECT_NEAR(line.advance.width, pen, 1e-9);
    EXPECT_EQ(line.glyphs[2].glyph, line.glyphs[3].glyph); // the two l's

    const GXGlyphLine spaced = font.shape("Hello", true, 2);
    // Spacing of 2 follows each of the five glyphs, the last included: 5 × 2 = 10.
    EXPECT_NEAR(spaced.advance.width, line.advance.width + 10, 1e-9);
    EXPECT_NEAR(font.withSize(32).shape("Hello").advance.width, 2 * line.advance.width, 1e-9);
    EXPECT_TRUE(font.shape("").glyphs.empty());
    EXPECT_EQ(font.shape("é").glyphs.size(), 1u);
}

TEST(GXGlyphOutlines, OutlinesAreYUpAndAgreeWithBounds) {
    const GXFont font = GXFont::named("DejaVu Sans", 100);
    const GXGlyphLine line = font.shape("H x");
    ASSERT_EQ(line.glyphs.size(), 3u);
    const GXPath h = font.glyphPath(line.glyphs[0].glyph);
    ASSERT_FALSE(h.isEmpty());
    const GXRect box = font.glyphBoundingBox(line.glyphs[0].glyph);
    EXPECT_EQ(box, h.pathBoundingBox());
    // "H" stands on the baseline and reaches the cap height, upwards.
    EXPECT_NEAR(box.minY(), 0, 0.5);
    EXPECT_NEAR(box.maxY(), font.metrics().capHeight, 0.5);
    EXPECT_TRUE(h.containsPoint({box.minX() + 2, 20})); // inside the left stem

    EXPECT_TRUE(font.glyphPath(line.glyphs[1].glyph).isEmpty()); // the space
    // A space has a null box, not a zero rect, which would have a position.
    EXPECT_TRUE(font.glyphBoundingBox(line.glyphs[1].glyph).isNull());
    // TrueType glyph ids fit in 16 bits, so this one cannot exist; the result is an empty path.
    EXPECT_TRUE(font.glyphPath(1000000).isEmpty());

    const GXRect image = font.imageBounds(line);
    const GXRect outlines = font.linePath(line).pathBoundingBox();
    EXPECT_NEAR(image.minX(), outlines.minX(), 1e-9);
    EXPECT_NEAR(image.maxX(), outlines.maxX(), 1e-9);
    EXPECT_NEAR(image.maxY(), outlines.maxY(), 1e-9);
    EXPECT_GT(image.maxX(), line.glyphs[2].position.x);

    // Flipped for a y-down space, the glyph hangs above the baseline.
    const GXRect flipped = font.glyphPath(line.glyphs[0].glyph, GXAffineTransform::makeScale(1, -1)).pathBoundingBox();
    // Negating y turns a box of 0 to cap height into one of minus cap height to 0.
    EXPECT_NEAR(flipped.maxY(), 0, 0.5);
    EXPECT_LT(flipped.minY(), -50);
}
