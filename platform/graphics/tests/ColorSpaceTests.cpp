/*
 * Checks what identifies a colour space: its name for the named ones, its exact ICC bytes for
 * those made from a profile, and its base for patterns. The tests take each space through its
 * accessors and back through withName or withICCData, expecting an equal space. Test profiles come
 * from makeProfile, which builds them from primaries and one gamma value. Where an optional is
 * dereferenced later, an assertion on it comes first.
 */
#include <GXGraphics/GXColorSpace.h>

#include "LcmsTestProfiles.h"
#include "color/ColorSpaceDescription.h"
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// The same gamma curve serves all three channels, so two profiles made here differ only by their
// primaries and that one exponent.
std::vector<uint8_t> makeProfile(const cmsCIExyYTRIPLE& primaries, double gamma) {
    return lcmstest::rgbProfile(primaries, cmsBuildGamma(nullptr, gamma));
}

// Chromaticities x and y with Y = 1, in the order red, green, blue.
const cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
// A wide gamut with green and red beyond Display P3.
const cmsCIExyYTRIPLE kWidePrimaries = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};

} // namespace

TEST(ColorSpace, NamedSpacesDescribeThemselves) {
    struct Case {
        GXColorSpace space;
        std::string_view name;
        GXColorSpaceModel model;
        size_t components;
        bool extended;
        bool wide;
    };
    const Case cases[] = {
        {GXColorSpace::sRGB(), GXColorSpaceName::sRGB, GXColorSpaceModel::rgb, 3, false, false},
        {GXColorSpace::displayP3(), GXColorSpaceName::displayP3, GXColorSpaceModel::rgb, 3, false, true},
        {GXColorSpace::extendedSRGB(), GXColorSpaceName::extendedSRGB, GXColorSpaceModel::rgb, 3, true, true},
        {GXColorSpace::extendedLinearSRGB(), GXColorSpaceName::extendedLinearSRGB, GXColorSpaceModel::rgb, 3, true,
         true},
        {GXColorSpace::genericGrayGamma2_2(), GXColorSpaceName::genericGrayGamma2_2, GXColorSpaceModel::monochrome, 1,
         false, false},
        {GXColorSpace::extendedGray(), GXColorSpaceName::extendedGray, GXColorSpaceModel::monochrome, 1, true, false},
        {GXColorSpace::linearGray(), GXColorSpaceName::linearGray, GXColorSpaceModel::monochrome, 1, false, false},
        {GXColorSpace::deviceGray(), GXColorSpaceName::deviceGray, GXColorSpaceModel::monochrome, 1, false, false},
        {GXColorSpace::deviceRGB(), GXColorSpaceName::deviceRGB, GXColorSpaceModel::rgb, 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(c.space.name(), std::string(c.name));
        EXPECT_EQ(c.space.model(), c.model);
        // Alpha is not counted here: an RGB space has 3 components and a grey one 1, while a
        // GXColor in it carries one more.
        EXPECT_EQ(c.space.numberOfComponents(), c.components);
        EXPECT_EQ(c.space.supportsExtendedRange(), c.extended);
        // Extended range makes the RGB spaces wide, but not extended grey, which holds brighter or
        // negative greys and no further hues.
        EXPECT_EQ(c.space.isWideGamut(), c.wide);
        EXPECT_TRUE(c.space.isNamed());
        // Made again by name, it is the same space.
        EXPECT_EQ(GXColorSpace::withName(c.name), c.space);
        // Its profile reads back as the named space itself.
        const auto icc = c.space.iccData();
        // Stops the test before the dereference below if the space gives no profile.
        ASSERT_TRUE(icc.has_value());
        EXPECT_EQ(GXColorSpace::withICCData(*icc), c.space);
    }
    EXPECT_FALSE(GXColorSpace::withName("srgb").has_value());
    // These pairs differ as spaces, and since each profile above must read back as its own space,
    // their bytes have to differ as well.
    EXPECT_NE(GXColorSpace::sRGB(), GXColorSpace::extendedSRGB());
    EXPECT_NE(GXColorSpace::sRGB(), GXColorSpace::deviceRGB());
}

// An ICC header has a creation date field, so bytes built afresh on each call could differ unless
// that field is held constant.
TEST(ColorSpace, NamedProfilesAreStableAndDistinct) {
    // The bytes are what tags files; they must not change between calls.
    EXPECT_EQ(GXColorSpace::displayP3().iccData(), GXColorSpace::displayP3().iccData());
    EXPECT_NE(GXColorSpace::displayP3().iccData(), GXColorSpace::sRGB().iccData());
    EXPECT_NE(GXColorSpace::genericGrayGamma2_2().iccData(), GXColorSpace::linearGray().iccData());
}

// The profiles kept for the named spaces are the ones their descriptions build, so files
// tagged before and after read back alike; and each reads back as its own space.
TEST(ColorSpace, KeptNamedProfilesAreTheBuiltOnes) {
    // Pairs each internal enumerator with its public space by hand; a named space left out of this
    // list is not compared with its built profile.
    const std::pair<GXNamedSpace, GXColorSpace> spaces[] = {
        {GXNamedSpace::sRGB, GXColorSpace::sRGB()},
        {GXNamedSpace::displayP3, GXColorSpace::displayP3()},
        {GXNamedSpace::extendedSRGB, GXColorSpace::extendedSRGB()},
        {GXNamedSpace::extendedLinearSRGB, GXColorSpace::extendedLinearSRGB()},
        {GXNamedSpace::genericGrayGamma2_2, GXColorSpace::genericGrayGamma2_2()},
        {GXNamedSpace::extendedGray, GXColorSpace::extendedGray()},
        {GXNamedSpace::linearGray, GXColorSpace::linearGray()},
        {GXNamedSpace::deviceGray, GXColorSpace::deviceGray()},
        {GXNamedSpace::deviceRGB, GXColorSpace::deviceRGB()},
    };
    for (const auto& [named, space] : spaces) {
        const std::span<const uint8_t> kept = GXNamedProfileBytes(named);
        // Spans have no equality operator, so the kept bytes are copied into a vector for the
        // comparison.
        EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), GXBuildNamedProfileBytes(named)) << *space.name();
        EXPECT_EQ(space.iccData(), std::vector<uint8_t>(kept.begin(), kept.end())) << *space.name();
        EXPECT_EQ(GXColorSpace::withICCData(kept), space) << *space.name();
    }
}

TEST(ColorSpace, ProfileSpacesCompareByTheirBytes) {
    const auto wideBytes = makeProfile(kWidePrimaries, 2.2);
    const auto narrowBytes = makeProfile(kSRGBPrimaries, 1.8);
    const auto wide = GXColorSpace::withICCData(wideBytes);
    const auto wideAgain = GXColorSpace::withICCData(wideBytes);
    const auto narrow = GXColorSpace::withICCData(narrowBytes);
    // All three are dereferenced below, so a refused profile has to end the test here.
    ASSERT_TRUE(wide && wideAgain && narrow);

    EXPECT_EQ(*wide, *wideAgain);
    // Equal spaces must hash alike, or a hashed container would hold the same space twice.
    EXPECT_EQ(std::hash<GXColorSpace>()(*wide), std::hash<GXColorSpace>()(*wideAgain));
    EXPECT_NE(*wide, *narrow);
    // The primaries are those of sRGB but the gamma is 1.8, so it must not be taken for the named
    // space, and it still does not count as wide.
    EXPECT_NE(*narrow, GXColorSpace::sRGB());
    EXPECT_FALSE(wide->isNamed());
    EXPECT_EQ(wide->model(), GXColorSpaceModel::rgb);
    EXPECT_EQ(wide->iccData(), wideBytes);
    EXPECT_TRUE(wide->isWideGamut());
    EXPECT_FALSE(narrow->isWideGamut());
    EXPECT_FALSE(wide->supportsExtendedRange());
}

TEST(ColorSpace, UnusableProfilesAreRefused) {
    auto bytes = makeProfile(kSRGBPrimaries, 2.2);
    // Nothing at all, 200 bytes that form no header, and a real profile cut in half, which starts
    // correctly but ends before the data it declares.
    const std::vector<uint8_t> cases[] = {
        {},
        std::vector<uint8_t>(200, 0x41),
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
    };
    for (const auto& c : cases) {
        // The length tells the cases apart in a failure message: 0, 200, or half the size of the
        // full profile.
        SCOPED_TRACE(c.size());
        EXPECT_FALSE(GXColorSpace::withICCData(c).has_value());
    }
}

TEST(ColorSpace, PatternSpacesCarryTheirBase) {
    const GXColorSpace plain = GXColorSpace::pattern();
    const GXColorSpace overP3 = GXColorSpace::pattern(GXColorSpace::displayP3());
    EXPECT_EQ(plain.model(), GXColorSpaceModel::pattern);
    // A pattern space has no colour channels of its own and therefore no profile, even when it has
    // a base.
    EXPECT_EQ(plain.numberOfComponents(), 0u);
    EXPECT_FALSE(plain.iccData().has_value());
    EXPECT_EQ(plain, GXColorSpace::pattern());
    // The base is part of the identity, so a pattern without one differs from a pattern over
    // Display P3.
    EXPECT_NE(plain, overP3);
    EXPECT_EQ(overP3.baseColorSpace(), GXColorSpace::displayP3());
    EXPECT_EQ(overP3, GXColorSpace::pattern(GXColorSpace::displayP3()));
}
