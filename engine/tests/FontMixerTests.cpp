/*
 * Checks when two fonts count as the same font, what font a mix of them at a fraction gives, and
 * how glyph numbers compare when one side is a renumbered subset. The helpers wrap a platform
 * font, with or without metadata from an archive, into the Font objects the mixer takes. can_mix
 * answers whether a pair belongs together and can hand back the glyph maps for comparing; mix
 * returns a font, or null when the pair does not belong together. The last test walks the whole
 * way: subset, encode, decode, wrap, mix. Tests that need a variable font skip themselves when it
 * is not installed.
 */
#include <Vantrel/QXArchive.h>

#include "ClientArchiveDelegate.h"
#include "archive/FontSubset.h"
#include "base/FontMixer.h"
#include "base/Fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace QX;

namespace {

constexpr uint32_t weight_tag = 0x77676874; // 'wght'

// Each call makes a new Font object, so two calls with one family give different pointers to the
// same face, which the tests use to tell identity from equality. Without decoded metadata the
// result stands for a plain installed font. A missing font throws, which fails the test before the
// empty optional is read.
refcounted_ptr<const Font> font_named(const char* family, std::optional<DecodedFontMetadata> decoded = std::nullopt) {
    const std::optional<GXFont> font = gx_font_create_with_name(family);
    if (!font) throw std::runtime_error("no font installed");
    return refcounted_ptr<const Font>::adopt(new Font(*font, std::move(decoded)));
}

// The same for a platform font already in hand, such as an instance with its own axis values or
// one read from an archive.
refcounted_ptr<const Font> wrap(const GXFont& font, std::optional<DecodedFontMetadata> decoded = std::nullopt) {
    return refcounted_ptr<const Font>::adopt(new Font(font, std::move(decoded)));
}

// Inter at a weight; none when the variable font is not installed.
std::optional<GXFont> variable_font(double weight) {
    const GXFont font = GXFont::named("Inter", 1);
    // Asking by name can yield a substitute family or a static cut of Inter; either would make the
    // weight checks meaningless, so both count as not installed.
    if (!font.matchesRequestedFamily() || !font.hasVariationAxes()) return std::nullopt;
    const GXFontVariation values[] = {{weight_tag, weight}};
    return font.withVariations(values);
}

constexpr const char* no_variable_font =
    "the variable font Inter is not installed (Debian package fonts-inter-variable)";

double weight_of(const Font& font) {
    for (const GXFontVariation& v : font.font().variations())
        if (v.tag == weight_tag) return v.value;
    // No real weight is negative, so a font without the axis fails the comparison instead of
    // passing by accident.
    return -1;
}

} // namespace

TEST(FontMixerGlyphEquality, MapsEachGlyphThroughItsFontsMapWhenItHoldsIt) {
    // The keys are subset glyph numbers and the values the numbers in the full font. Glyph 5 of
    // the first and glyph 9 of the second both lead to 40 and are equal; glyph 6 leads to 41 and
    // is not. A null map leaves the number as it is.
    const std::map<uint16_t, uint16_t> subset_a{{5, 40}, {6, 41}}, subset_b{{9, 40}};
    const struct {
        const std::map<uint16_t, uint16_t>* a;
        const std::map<uint16_t, uint16_t>* b;
        uint16_t glyph_a, glyph_b;
        bool equal;
    } cases[] = {
        {nullptr, nullptr, 3, 3, true},     {nullptr, nullptr, 3, 4, false},     {&subset_a, nullptr, 5, 40, true},
        {&subset_a, nullptr, 5, 5, false},  {&subset_a, nullptr, 7, 7, true}, // not in the map: its own number
        {&subset_a, &subset_b, 5, 9, true}, {&subset_a, &subset_b, 6, 9, false}, {nullptr, &subset_b, 40, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.glyph_a << " " << c.glyph_b);
        EXPECT_EQ((FontMixer::GlyphEquality{c.a, c.b}(c.glyph_a, c.glyph_b)), c.equal);
    }
}

TEST(FontMixer, PairsMixOnlyWhenTheyAreOneFont) {
    FontMixer mixer;
    const refcounted_ptr<const Font> sans = font_named("DejaVu Sans"), sans_again = font_named("DejaVu Sans"),
                                     serif = font_named("DejaVu Serif");
    // Should the serif be missing, both names might end up at one face, and the checks below would
    // fail for a reason that has nothing to do with the mixer.
    ASSERT_NE(sans->font().uniqueName(), serif->font().uniqueName());

    EXPECT_TRUE(mixer.can_mix(sans.get(), sans.get()));
    EXPECT_TRUE(mixer.can_mix(sans.get(), sans_again.get()));
    EXPECT_FALSE(mixer.can_mix(sans.get(), serif.get()));
    EXPECT_FALSE(mixer.can_mix(sans.get(), nullptr));
    EXPECT_FALSE(mixer.can_mix(nullptr, sans.get()));

    // t = 0 and the same object give the first font, also against none.
    EXPECT_EQ(mixer.mix(sans.get(), nullptr, 0).get(), sans.get());
    EXPECT_EQ(mixer.mix(sans.get(), sans.get(), 0.5f).get(), sans.get());
    EXPECT_FALSE(mixer.mix(sans.get(), nullptr, 0.5f));
    EXPECT_FALSE(mixer.mix(sans.get(), serif.get(), 0.5f));
    // The end gets no shortcut: at 1 the pair still has to be one font, whereas at 0 the first
    // font comes back without regard to the second.
    EXPECT_FALSE(mixer.mix(sans.get(), serif.get(), 1));
    // A face without axes mixes into itself; the end is the second font.
    EXPECT_EQ(mixer.mix(sans.get(), sans_again.get(), 0.5f).get(), sans.get());
    // For two plain fonts the end is the second object itself, not an equal one.
    EXPECT_EQ(mixer.mix(sans.get(), sans_again.get(), 1).get(), sans_again.get());
    // The answers hold when asked again (from the cache).
    EXPECT_FALSE(mixer.can_mix(sans.get(), serif.get()));
    EXPECT_TRUE(mixer.can_mix(sans.get(), sans_again.get()));
}

TEST(FontMixer, ArchivedFontsMixByTheNameTheArchiveGaveAndHandBackTheirGlyphMaps) {
    FontMixer mixer;
    const refcounted_ptr<const Font> sans = font_named("DejaVu Sans");
    const std::string name = sans->font().uniqueName();
    // The metadata carries the name the archive recorded and a map from archived glyph to font
    // glyph, here 3 to 36.
    const refcounted_ptr<const Font> archived = font_named("DejaVu Sans", DecodedFontMetadata{name, {{3, 36}}});
    const refcounted_ptr<const Font> nameless = font_named("DejaVu Sans", DecodedFontMetadata{std::nullopt, {}});
    // The face underneath is the same DejaVu Sans, so a refusal can only come from the recorded
    // name.
    const refcounted_ptr<const Font> misnamed = font_named("DejaVu Sans", DecodedFontMetadata{"another font", {}});
    // An archived font is not its face: it answers for itself even where the face was asked.
    EXPECT_NE(archived->identifier(), sans->identifier());

    FontMixer::GlyphEquality equality;
    EXPECT_TRUE(mixer.can_mix(archived.get(), sans.get(), &equality));
    // Asserted, not expected, since the next line reads through the pointer.
    ASSERT_TRUE(equality.map_a);
    EXPECT_EQ(equality.map_a->at(3), 36);
    EXPECT_FALSE(equality.map_b);
    EXPECT_TRUE(equality(3, 36));

    // Without a recorded name there is nothing to match, and the order of the pair makes no
    // difference.
    EXPECT_FALSE(mixer.can_mix(nameless.get(), sans.get()));
    EXPECT_FALSE(mixer.can_mix(sans.get(), nameless.get()));
    EXPECT_FALSE(mixer.can_mix(misnamed.get(), sans.get()));

    // Plain fonts hand back no maps.
    FontMixer::GlyphEquality plain;
    const refcounted_ptr<const Font> sans_again = font_named("DejaVu Sans");
    EXPECT_TRUE(mixer.can_mix(sans.get(), sans_again.get(), &plain));
    // A separate GlyphEquality is used so that maps from the earlier call cannot linger in it.
    EXPECT_FALSE(plain.map_a || plain.map_b);

    // At the end an archived pair still draws with the first font (its face has no axes).
    EXPECT_EQ(mixer.mix(sans.get(), archived.get(), 1).get(), sans.get());
}

TEST(FontMixer, InstancesOfAVariableFontMixTheirAxisValues) {
    const std::optional<GXFont> light = variable_font(300), heavy = variable_font(700);
    if (!light || !heavy) GTEST_SKIP() << no_variable_font;
    FontMixer mixer;
    const refcounted_ptr<const Font> a = wrap(*light), b = wrap(*heavy);
    ASSERT_TRUE(mixer.can_mix(a.get(), b.get()));

    const struct {
        float t;
        double weight;
    } cases[] = {{0.5f, 500}, {0.25f, 400}, {0.75f, 600}};
    // The weight runs linearly from 300 to 700: at 0.25 it is 300 + 0.25 * 400 = 400.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const refcounted_ptr<const Font> mixed = mixer.mix(a.get(), b.get(), c.t);
        ASSERT_TRUE(mixed);
        EXPECT_NE(mixed.get(), a.get());
        // 1/65536 is one step of the 16.16 fixed-point numbers OpenType keeps axis values in.
        EXPECT_NEAR(weight_of(*mixed), c.weight, 1.0 / 65536);
        // Asked again: the same font object, from the cache.
        EXPECT_EQ(mixer.mix(a.get(), b.get(), c.t).get(), mixed.get());
    }
    // Mixed instances are still the same font as either end.
    EXPECT_TRUE(mixer.can_mix(mixer.mix(a.get(), b.get(), 0.5f).get(), b.get()));
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 1).get(), b.get());

    // With an archived font involved, the end is an instance of the first font.
    const refcounted_ptr<const Font> archived_b = wrap(*heavy, DecodedFontMetadata{heavy->uniqueName(), {}});
    const refcounted_ptr<const Font> end = mixer.mix(a.get(), archived_b.get(), 1);
    ASSERT_TRUE(end);
    EXPECT_NE(end.get(), archived_b.get());
    // The result is neither input: it is a new instance carrying the second font's weight of 700.
    EXPECT_NE(end.get(), a.get());
    EXPECT_NEAR(weight_of(*end), 700, 1.0 / 65536);
}

TEST(FontMixer, AFifthMixedFontEvictsTheLeastRecentlyUsed) {
    const std::optional<GXFont> light = variable_font(300), heavy = variable_font(700);
    if (!light || !heavy) GTEST_SKIP() << no_variable_font;
    FontMixer mixer;
    const refcounted_ptr<const Font> a = wrap(*light), b = wrap(*heavy);
    const float fractions[] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Holding the fonts here matters: an evicted one stays alive, so its address cannot be reused
    // and the pointer comparisons below stay meaningful.
    std::vector<refcounted_ptr<const Font>> first;
    for (float t : fractions) first.push_back(mixer.mix(a.get(), b.get(), t));
    // 0.1 is used again, so 0.2 is now the oldest and gives way to 0.5.
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 0.1f).get(), first[0].get());
    // From oldest to newest the cache held 0.2, 0.3, 0.4, 0.1, and a fifth entry pushes out the
    // front one.
    const refcounted_ptr<const Font> fifth = mixer.mix(a.get(), b.get(), 0.5f);
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 0.1f).get(), first[0].get());
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 0.3f).get(), first[2].get());
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 0.4f).get(), first[3].get());
    EXPECT_EQ(mixer.mix(a.get(), b.get(), 0.5f).get(), fifth.get());
    // Has to come last: 0.2 is built anew and pushes out another entry, so asking earlier would
    // spoil one of the checks above.
    const refcounted_ptr<const Font> again = mixer.mix(a.get(), b.get(), 0.2f);
    EXPECT_NE(again.get(), first[1].get());
    // 300 + 0.2 * 400 = 380, so the rebuilt font equals the evicted one in weight though it is
    // another object.
    EXPECT_NEAR(weight_of(*again), 380, 1.0 / 65536);
}

TEST(FontMixer, FontsReadFromAnArchiveBringWhatTheirBytesSaidOfTheirFont) {
    const std::optional<GXFont> font = gx_font_create_with_name("DejaVu Sans");
    ASSERT_TRUE(font);
    const std::optional<std::vector<uint8_t>> subset = subset_font(*font, {36, 37});
    ASSERT_TRUE(subset);
    // Runs from font glyph to subset glyph, the opposite direction to the map that comes out of
    // decoding.
    const std::map<uint16_t, uint16_t> renumbered{{36, 1}, {37, 2}};
    const std::vector<uint8_t> message = QXEncoderCreateFontData(*font, *subset, {36, 37}, &renumbered);
    const DataRange bytes{message.data(), message.size()};

    // Both callbacks are given, and the first drops the metadata on purpose: metadata in the
    // result shows that the second one was used.
    ClientArchiveDelegate reader({.decodedGXFont = [](std::span<const uint8_t> data) -> std::optional<GXFont> {
                                      const std::optional<QXDecodedFont> decoded = QXDecoderCreateGXFontWithData(data);
                                      return decoded ? std::optional(decoded->font) : std::nullopt;
                                  },
                                  .decodedFont = QXDecoderCreateGXFontWithData});
    std::optional<Decoder::DecodedFont> decoded = reader.decode_font_with_metadata(bytes);
    // Both levels are checked because the lines below read through the font and its metadata.
    ASSERT_TRUE(decoded && decoded->metadata);
    EXPECT_EQ(decoded->metadata->unique_name, font->uniqueName());
    EXPECT_EQ(decoded->metadata->glyph_map, (std::map<uint16_t, uint16_t>{{1, 36}, {2, 37}}));

    // The archived font mixes with the installed one, its subset's glyphs taken as the font's.
    FontMixer mixer;
    // Moves the metadata into the Font, so decoded->metadata must not be read after this line.
    const refcounted_ptr<const Font> archived = wrap(decoded->font, std::move(decoded->metadata));
    const refcounted_ptr<const Font> installed = wrap(*font);
    FontMixer::GlyphEquality equality;
    ASSERT_TRUE(mixer.can_mix(archived.get(), installed.get(), &equality));
    // Archived glyph 1 maps to 36, so it equals the installed font's 36 and not its 37.
    EXPECT_TRUE(equality(1, 36));
    EXPECT_FALSE(equality(1, 37));

    // A client that gives fonts alone gives no metadata; one that does not answer, no font.
    ClientArchiveDelegate plain({.decodedGXFont = [&](std::span<const uint8_t>) { return font; }});
    const std::optional<Decoder::DecodedFont> alone = plain.decode_font_with_metadata(bytes);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->metadata);
    // The exception does not reach the caller; it turns into an empty result.
    EXPECT_FALSE(ClientArchiveDelegate({.decodedFont = [](std::span<const uint8_t>) -> std::optional<QXDecodedFont> {
                     throw std::invalid_argument("unknown font");
                 }}).decode_font_with_metadata(bytes));
}
