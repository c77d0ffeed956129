/*
 * Checks instances of a variable font: that axis values are held and clamped, that they change
 * drawing and shaping, and that fonts without axes offer no instances. The variable tests start
 * from one lookup helper and skip when it returns nothing, so they only run where a variable Inter
 * is installed. Axis limits are read from the font itself, and the requested values are derived
 * from them.
 */
#include <GXGraphics/GXFont.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t weight_tag = 0x77676874; // 'wght'

// A variable font with a weight axis; none when none is installed.
std::optional<GXFont> variable_font() {
    // An unknown family falls back to another font, so the family match has to be checked as well;
    // a static Inter is turned away by the axis check.
    const GXFont font = GXFont::named("Inter", 1);
    if (!font.matchesRequestedFamily() || !font.hasVariationAxes()) return std::nullopt;
    return font;
}

constexpr const char* no_variable_font =
    "the variable font Inter is not installed (Debian package fonts-inter-variable)";

// Returns a value, so it cannot use the ASSERT macros, which need a void function. A missing tag
// therefore records a failure and lets the caller go on with 0.
double value_of(const std::vector<GXFontVariation>& values, std::uint32_t tag) {
    for (const GXFontVariation& v : values)
        if (v.tag == tag) return v.value;
    ADD_FAILURE() << "no value for the axis";
    return 0;
}

GXFontVariationAxis axis_of(const GXFont& font, std::uint32_t tag) {
    for (const GXFontVariationAxis& axis : font.variationAxes())
        if (axis.tag == tag) return axis;
    ADD_FAILURE() << "no such axis";
    return {};
}

} // namespace

TEST(GXFontVariations, InstancesHoldTheirAxisValuesWithinRange) {
    const std::optional<GXFont> font = variable_font();
    if (!font) GTEST_SKIP() << no_variable_font;
    const GXFontVariationAxis weight = axis_of(*font, weight_tag);
    // The strict order also keeps the cases below distinct, with the middle value truly between
    // the limits.
    ASSERT_LT(weight.minimum, weight.defaultValue);
    ASSERT_LT(weight.defaultValue, weight.maximum);
    EXPECT_EQ(font->variations().size(), font->variationAxes().size());

    const double middle = (weight.minimum + weight.maximum) / 2;
    // On an axis from 100 to 900, for example, the middle 500 is kept, 1900 is held to 900 and
    // -900 to 100.
    const struct {
        double asked, held;
    } cases[] = {
        {weight.minimum, weight.minimum},
        {middle, middle},
        {weight.maximum + 1000, weight.maximum}, // held to the axis's range
        {weight.minimum - 1000, weight.minimum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const GXFontVariation asked[] = {{weight_tag, c.asked}};
        const std::optional<GXFont> instance = font->withVariations(asked);
        ASSERT_TRUE(instance);
        // The tolerance is one step of 16.16 fixed point, the form in which font files store axis
        // values.
        EXPECT_NEAR(value_of(instance->variations(), weight_tag), c.held, 1.0 / 65536);
        // Axes not named keep their defaults.
        for (const GXFontVariationAxis& axis : instance->variationAxes())
            if (axis.tag != weight_tag) EXPECT_EQ(value_of(instance->variations(), axis.tag), axis.defaultValue);
        // The unique name is shared by the font and its instances, so it cannot tell two instances
        // apart.
        EXPECT_EQ(instance->uniqueName(), font->uniqueName());
    }

    // Unknown tags are ignored: the defaults.
    const GXFontVariation unknown[] = {{0x58585858, 3}};
    const std::optional<GXFont> plain = font->withVariations(unknown);
    // An unknown tag still yields an instance; an empty result is what a font without axes gives.
    ASSERT_TRUE(plain);
    EXPECT_EQ(value_of(plain->variations(), weight_tag), weight.defaultValue);
}

TEST(GXFontVariations, InstancesDrawAndShapeAtTheirValuesAndEqualOnesShareAFace) {
    const std::optional<GXFont> font = variable_font();
    if (!font) GTEST_SKIP() << no_variable_font;
    const GXFontVariationAxis weight = axis_of(*font, weight_tag);
    const GXFontVariation thin_values[] = {{weight_tag, weight.minimum}};
    const GXFontVariation bold_values[] = {{weight_tag, weight.maximum}};
    const std::optional<GXFont> thin = font->withVariations(thin_values);
    const std::optional<GXFont> bold = font->withVariations(bold_values);
    ASSERT_TRUE(thin && bold);
    EXPECT_EQ(*thin, *font->withVariations(thin_values));
    EXPECT_NE(*thin, *bold);

    // A heavier stem is wider, and so is the advance of a heavier letter.
    const GXGlyph l = font->shape("l").glyphs.at(0).glyph;
    // The glyph id was shaped with the default instance and is used with both others, which works
    // because instances share glyph ids.
    EXPECT_GT(bold->glyphBoundingBox(l).width(), 1.5 * thin->glyphBoundingBox(l).width());
    EXPECT_GT(bold->shape("H").advance.width, thin->shape("H").advance.width);
}

TEST(GXFontVariations, FontsWithoutAxesHaveNoInstances) {
    const GXFont font = GXFont::named("DejaVu Sans", 1);
    ASSERT_FALSE(font.hasVariationAxes());
    EXPECT_TRUE(font.variationAxes().empty());
    EXPECT_TRUE(font.variations().empty());
    const GXFontVariation asked[] = {{weight_tag, 700}};
    EXPECT_FALSE(font.withVariations(asked));
    EXPECT_FALSE(font.uniqueName().empty());
    // The name comparison runs only where the variable font is found; the checks above need no
    // more than DejaVu Sans.
    if (const std::optional<GXFont> variable = variable_font()) EXPECT_NE(variable->uniqueName(), font.uniqueName());
}
