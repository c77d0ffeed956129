// The desktop's colour object: fixed colours, the system colours and standard
// hues by name, what each resolves to per appearance, and which are equal.

#include <GXGraphics/DKColor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// Each system colour with the standard hue of its row.
const std::pair<const char*, const char*> paletteNames[] = {
    {"systemRedColor", "red"},       {"systemGreenColor", "green"},   {"systemBlueColor", "blue"},
    {"systemOrangeColor", "orange"}, {"systemYellowColor", "yellow"}, {"systemBrownColor", "brown"},
    {"systemPinkColor", "pink"},     {"systemPurpleColor", "purple"}, {"systemGrayColor", "gray"},
    {"systemTealColor", "teal"},     {"systemIndigoColor", "indigo"}, {"systemMintColor", "mint"},
    {"systemCyanColor", "cyan"},
};

} // namespace

TEST(DesktopColor, FixedColoursAreThemselvesInEveryAppearance) {
    const GXColor colors[] = {GXColor::sRGB(1, 0.5, 0, 1), GXColor::extendedSRGB(1.5, -0.25, 0, 0.5),
                              GXColor::genericGray(0.3, 1), GXColor(GXColorSpace::extendedGray(), {-0.5, 1})};
    for (const GXColor& color : colors) {
        const DKColor desktop(color);
        EXPECT_FALSE(desktop.isDynamic());
        EXPECT_EQ(desktop.resolved(DKAppearance::light), color);
        EXPECT_EQ(desktop.resolved(DKAppearance::dark), color);
        EXPECT_EQ(desktop, DKColor(color));
    }
    EXPECT_NE(DKColor(GXColor::sRGB(1, 0, 0, 1)), DKColor(GXColor::extendedSRGB(1, 0, 0, 1)));
}

TEST(DesktopColor, NamedColoursResolvePerAppearanceAndCompareByName) {
    for (const auto& [catalogName, hueName] : paletteNames) {
        SCOPED_TRACE(catalogName);
        const auto system = DKColor::systemColor(catalogName);
        const auto hue = DKColor::standardHue(hueName);
        ASSERT_TRUE(system && hue);
        EXPECT_TRUE(system->isDynamic());
        EXPECT_EQ(system, DKColor::systemColor(catalogName));
        EXPECT_EQ(hue, DKColor::standardHue(hueName));

        const GXColor light = system->resolved(DKAppearance::light);
        const GXColor dark = system->resolved(DKAppearance::dark);
        EXPECT_EQ(light.colorSpace(), GXColorSpace::sRGB());
        EXPECT_NE(light, dark);
        // The standard hue draws like the system colour of its row, in the extended range.
        const GXColor hueLight = hue->resolved(DKAppearance::light);
        EXPECT_EQ(hueLight.colorSpace(), GXColorSpace::extendedSRGB());
        EXPECT_TRUE(std::equal(light.components().begin(), light.components().end(), hueLight.components().begin()));

        // Named colours are never compared by their components.
        EXPECT_NE(*system, *hue);
        EXPECT_NE(*system, DKColor(light));
        EXPECT_NE(*hue, DKColor(hueLight));
    }
    EXPECT_NE(DKColor::systemColor("systemRedColor"), DKColor::systemColor("systemPinkColor"));
}

TEST(DesktopColor, UnknownNamesGiveNone) {
    for (const char* name : {"", "red", "systemRed", "SystemRedColor", "systemRedColor ", "labelColor"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DKColor::systemColor(name), std::nullopt);
    }
    for (const char* name : {"", "Red", "systemRedColor", "magenta"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DKColor::standardHue(name), std::nullopt);
    }
}
