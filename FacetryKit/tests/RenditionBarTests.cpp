// The rendition bar's rules without widgets: which tiles show, their titles
// and opacity, what a click writes, the tinted options and what is remembered.

#include <gtest/gtest.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/RenditionBar.h>

#include <cmath>
#include <memory>
#include <vector>

namespace facetry {
namespace {

// The window's configuration, with every write kept.
struct Window {
    // Tests assign to this directly to set the scene. That bypasses the binding, so such a change
    // never shows up in writes and the counts there cover only what the bar wrote.
    RenderingConfiguration configuration = initialViewerState();
    std::vector<RenderingConfiguration> writes;
    // Both lambdas capture this, so the Window must outlive the bar built on it and must not be
    // moved. The getter hands out the present value, so a direct change to configuration is seen
    // at the bar's next read.
    dk::Binding<RenderingConfiguration> binding() {
        return {[this] { return configuration; },
                [this](RenderingConfiguration c) {
                    // The copy has to come before the move: after push_back, c is moved from and
                    // no longer holds the value.
                    configuration = c;
                    writes.push_back(std::move(c));
                }};
    }
};

std::shared_ptr<IconComposition> compositionSupporting(SupportedPlatforms platforms) {
    auto composition = IconComposition::make();
    composition->setSupportedPlatforms(platforms);
    return composition;
}

TEST(Rendition, IsTintedReadsTheTintsAndWritingFlipsThroughTheTable) {
    // Writing true goes to the tint of the same light or dark half. Writing false leaves a tint
    // for clear, not for color, and changes nothing else. So lightColor set to true and then to
    // false ends as lightClear and not where it began.
    struct Case {
        Rendition from;
        bool reads;
        Rendition afterTrue;
        Rendition afterFalse;
    };
    const Case cases[] = {
        {Rendition::lightColor, false, Rendition::lightTint, Rendition::lightColor},
        {Rendition::darkColor, false, Rendition::darkTint, Rendition::darkColor},
        {Rendition::lightTint, true, Rendition::lightTint, Rendition::lightClear},
        {Rendition::darkTint, true, Rendition::darkTint, Rendition::darkClear},
        {Rendition::lightClear, false, Rendition::lightTint, Rendition::lightClear},
        {Rendition::darkClear, false, Rendition::darkTint, Rendition::darkClear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.displayName()));
        EXPECT_EQ(isTinted(c.from), c.reads);
        // setIsTinted changes its argument in place, so each write starts from a new copy of the
        // case's rendition. Without the reset at the second write, false would be applied to the
        // result of true.
        Rendition r = c.from;
        setIsTinted(r, true);
        EXPECT_EQ(r, c.afterTrue);
        r = c.from;
        setIsTinted(r, false);
        EXPECT_EQ(r, c.afterFalse);
    }
}

TEST(RenditionBar, ShowsTheSelectablePlatformsAndTheAppearancesTheCurrentPlatformAllows) {
    using A = Appearance;
    // The requested platform need not be a supported one: the Deskara case asks for Pocketa and
    // must still offer Deskara's three appearances. In the table a row of tiles shows exactly when
    // its list has more than one entry, since a single tile leaves nothing to choose.
    struct Case {
        const char* name;
        SupportedPlatforms supported;
        Platform requested;
        std::vector<Platform> platforms;
        std::vector<Appearance> appearances;
        bool platformTiles;
        bool appearanceTiles;
    };
    const Case cases[] = {
        {"shared squares and the watch",
         SupportedPlatforms::defaultValue(),
         Platform::Pocketa,
         {Platform::Pocketa, Platform::Wristal},
         {A::light, A::dark, A::tinted},
         true,
         true},
        {"the watch offers only light",
         SupportedPlatforms::defaultValue(),
         Platform::Wristal,
         {Platform::Pocketa, Platform::Wristal},
         {A::light},
         true,
         false},
        {"unique squares in platform order",
         {SupportedPlatforms::Squares::makeUnique(true, true), SupportedPlatforms::Circles::makeUnique(true)},
         Platform::Deskara,
         {Platform::Pocketa, Platform::Deskara, Platform::Wristal},
         {A::light, A::dark, A::tinted},
         true,
         true},
        {"only Deskara: appearances alone",
         SupportedPlatforms::only(Platform::Deskara),
         Platform::Pocketa,
         {Platform::Deskara},
         {A::light, A::dark, A::tinted},
         false,
         true},
        {"only the watch: an empty bar",
         SupportedPlatforms::uniqueWristal(),
         Platform::Pocketa,
         {Platform::Wristal},
         {A::light},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        // The supported platforms reach the bar by two ways, through the configuration and through
        // the composition, so both get the same value here. Setting only one would test a document
        // and a viewer that disagree.
        window.configuration.supportedPlatforms = c.supported;
        window.configuration.unvalidatedPlatform = c.requested;
        RenditionBar bar(compositionSupporting(c.supported), RasterSize::square(64, 2), window.binding());
        EXPECT_EQ(bar.platforms(), c.platforms);
        EXPECT_EQ(bar.appearances(), c.appearances);
        EXPECT_EQ(bar.showsPlatformTiles(), c.platformTiles);
        EXPECT_EQ(bar.showsAppearanceTiles(), c.appearanceTiles);
    }
}

TEST(RenditionBar, TitlesNameThePlatformsAndAppearances) {
    Window window;
    RenditionBar shared(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                        window.binding());
    // With the default platforms Pocketa and Deskara share one squares tile, so its title names
    // both. With unique squares, as below, each has its own tile and its own name.
    EXPECT_EQ(shared.platformTitle(Platform::Pocketa), "Pocketa, Deskara");
    EXPECT_EQ(shared.platformTitle(Platform::Wristal), "Wristal");
    RenditionBar unique(compositionSupporting({SupportedPlatforms::Squares::makeUnique(true, true),
                                               SupportedPlatforms::Circles::makeUnique(true)}),
                        RasterSize::square(64, 2), window.binding());
    EXPECT_EQ(unique.platformTitle(Platform::Pocketa), "Pocketa");
    EXPECT_EQ(unique.platformTitle(Platform::Deskara), "Deskara");
    EXPECT_EQ(shared.appearanceTitle(Appearance::light), "Default");
    EXPECT_EQ(shared.appearanceTitle(Appearance::dark), "Dark");
    EXPECT_EQ(shared.appearanceTitle(Appearance::tinted), "Mono");

    // Over the tinted tile while a clear rendition shows, it offers the options.
    window.configuration.unvalidatedRendition = Rendition::lightClear;
    // The hover stays set for both checks that follow. Only the change from lightClear to
    // darkColor turns the title back, which shows that hovering alone is not enough to offer the
    // options.
    shared.appearanceHoverChanged(Appearance::tinted, true);
    EXPECT_EQ(shared.appearanceTitle(Appearance::tinted), "Options…");
    // No configurationChanged call follows, so the title has to be worked out from the binding
    // when it is asked for and not from a stored copy.
    window.configuration.unvalidatedRendition = Rendition::darkColor;
    EXPECT_EQ(shared.appearanceTitle(Appearance::tinted), "Mono");
}

TEST(RenditionBar, TitleOpacityFollowsHoverThenTheCurrentValueAndHidesUnderThePopover) {
    Window window;
    window.configuration.unvalidatedRendition = Rendition::darkColor;
    RenditionBar bar(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                     window.binding());
    // With no hover yet, only the current value's title shows in each row: Pocketa for the
    // platforms and dark for the appearances.
    EXPECT_EQ(bar.platformTitleOpacity(Platform::Pocketa), 1);
    EXPECT_EQ(bar.platformTitleOpacity(Platform::Wristal), 0);
    EXPECT_EQ(bar.appearanceTitleOpacity(Appearance::dark), 1);
    EXPECT_EQ(bar.appearanceTitleOpacity(Appearance::light), 0);

    // A hover replaces the current value as the title shown and does not add to it, so Pocketa and
    // dark drop to 0. The two rows keep separate targets, since both hovers hold at once.
    bar.platformHoverChanged(Platform::Wristal, true);
    bar.appearanceHoverChanged(Appearance::light, true);
    EXPECT_EQ(bar.platformTitleOpacity(Platform::Pocketa), 0);
    EXPECT_EQ(bar.platformTitleOpacity(Platform::Wristal), 1);
    EXPECT_EQ(bar.appearanceTitleOpacity(Appearance::dark), 0);
    EXPECT_EQ(bar.appearanceTitleOpacity(Appearance::light), 1);

    // Leaving another tile keeps the target; leaving its own clears it.
    bar.platformHoverChanged(Platform::Pocketa, false);
    // Leave and enter events of neighbouring tiles can come in either order. A late leave from the
    // old tile must not blank the title of the tile now under the pointer.
    EXPECT_EQ(bar.platformHoverTarget(), Platform::Wristal);
    bar.platformHoverChanged(Platform::Wristal, false);
    EXPECT_FALSE(bar.platformHoverTarget());

    // The light tile's hover is still set and Pocketa is the current platform with no hover in its
    // row. Both titles would be 1 by the earlier rules, so the zeros below show that the popover
    // outranks them.
    bar.setShowsTintedOptionsPopover(true);
    for (Appearance a : {Appearance::light, Appearance::dark, Appearance::tinted})
        EXPECT_EQ(bar.appearanceTitleOpacity(a), 0);
    EXPECT_EQ(bar.platformTitleOpacity(Platform::Pocketa), 0);
}

TEST(RenditionBar, TilesPreviewTheirOwnPlatformOrRenditionSmallOnClearWithTheMitigatedVersion) {
    Window window;
    // The rendition and the background are chosen to differ from what the tiles should use, so a
    // tile that merely copied the window's configuration would fail.
    window.configuration.unvalidatedRendition = Rendition::darkTint;
    window.configuration.background.color = IconColor::systemRed();
    window.configuration.background.preferBitmap = true;
    RenditionBar bar(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                     window.binding());

    // The scale of 2.7 comes out as 2 in the preview size, so the fraction is dropped; rounding
    // would give 3. The side is 32 whatever the 64 given to the bar.
    const auto platformTile = bar.platformTileConfiguration(Platform::Wristal, 2.7);
    EXPECT_EQ(platformTile.unvalidatedPlatform, Platform::Wristal);
    EXPECT_EQ(platformTile.unvalidatedRendition, Rendition::lightColor);
    EXPECT_EQ(platformTile.previewSize, RasterSize::square(32, 2));
    EXPECT_TRUE(platformTile.drawMitigatedVersion);
    EXPECT_EQ(platformTile.background.color, IconColor::clear());
    EXPECT_FALSE(platformTile.background.bitmap);
    // Only the background's color and bitmap are replaced. The preference flag is carried over
    // from the window, which is harmless to the preview as there is no bitmap to prefer.
    EXPECT_TRUE(platformTile.background.preferBitmap);

    const auto darkTile = bar.appearanceTileConfiguration(Appearance::dark, 1);
    // An appearance tile keeps the window's platform and changes the rendition, the reverse of a
    // platform tile, which sets its platform and falls back to lightColor.
    EXPECT_EQ(darkTile.unvalidatedPlatform, window.configuration.unvalidatedPlatform);
    EXPECT_EQ(darkTile.unvalidatedRendition, Rendition::darkColor);
    EXPECT_EQ(darkTile.previewSize, RasterSize::square(32, 1));
    // Nothing has been remembered for the tinted tile yet, so it shows its default, lightClear,
    // even though the window itself shows darkTint.
    EXPECT_EQ(bar.appearanceTileConfiguration(Appearance::tinted, 1).unvalidatedRendition, Rendition::lightClear);
    // The previews are built on copies; a write here would change the viewer just by drawing the
    // bar.
    EXPECT_TRUE(window.writes.empty());
}

TEST(RenditionBar, APlatformTileClickWritesThePlatformThenItsRenditionThenTheClosestSize) {
    Window window;
    window.configuration.unvalidatedRendition = Rendition::darkTint;
    const auto composition = compositionSupporting(SupportedPlatforms::defaultValue());
    // This size goes to the bar's constructor and differs from the 64 used elsewhere, so the third
    // write can be traced to it.
    const RasterSize previous = RasterSize::square(100, 2);
    RenditionBar bar(composition, previous, window.binding());
    bar.clickPlatformTile(Platform::Wristal);
    // ASSERT ends the test here on a wrong count, as the lines below index the writes up to 2 and
    // would read past the end.
    ASSERT_EQ(window.writes.size(), 3u);
    EXPECT_EQ(window.writes[0].unvalidatedPlatform, Platform::Wristal);
    // The first write changes the platform alone and still carries darkTint. The fallback can only
    // be worked out once the new platform is in place, which is why the rendition comes second.
    EXPECT_EQ(window.writes[0].unvalidatedRendition, Rendition::darkTint);
    // The watch has no tint: the rendition it falls back to is written.
    EXPECT_EQ(window.writes[1].unvalidatedRendition, window.writes[0].validatedRendition());
    // Without this check the line above would also pass if the watch accepted darkTint and nothing
    // had fallen back.
    EXPECT_NE(window.writes[1].unvalidatedRendition, Rendition::darkTint);
    EXPECT_EQ(window.writes[2].previewSize,
              ConstrainedPlatform(Platform::Wristal, composition->supportedPlatforms()).closestValidSize(previous));

    // The title only switches the platform.
    Window other;
    other.configuration.unvalidatedRendition = Rendition::darkTint;
    RenditionBar titled(composition, previous, other.binding());
    titled.clickPlatformTitle(Platform::Wristal);
    // One write means that neither the rendition nor the size is adjusted. The stored darkTint
    // stays as it was, although the watch cannot show it.
    ASSERT_EQ(other.writes.size(), 1u);
    EXPECT_EQ(other.configuration.unvalidatedPlatform, Platform::Wristal);
    EXPECT_EQ(other.configuration.unvalidatedRendition, Rendition::darkTint);
}

TEST(RenditionBar, AppearanceClicksWriteTheTileRenditionAndOpenThePopoverOnlyFromTheTintedTile) {
    // hoverFirst puts the pointer on the tile before the click, and onTitle sends the click to the
    // title instead of the tile. Two cases hover over the tinted tile and differ only in what is
    // shown: lightColor gives a plain switch to lightClear, while lightClear opens the popover.
    // The tinted title opens it without any hover.
    struct Case {
        const char* name;
        Rendition shown;
        Appearance tile;
        bool hoverFirst;
        bool onTitle;
        Rendition written;
        bool popover;
    };
    const Case cases[] = {
        {"dark tile", Rendition::lightColor, Appearance::dark, false, false, Rendition::darkColor, false},
        {"tinted tile without options state", Rendition::lightColor, Appearance::tinted, true, false,
         Rendition::lightClear, false},
        {"tinted tile in options state", Rendition::lightClear, Appearance::tinted, true, false, Rendition::lightClear,
         true},
        {"tinted title", Rendition::lightColor, Appearance::tinted, false, true, Rendition::lightClear, true},
        {"light title", Rendition::darkColor, Appearance::light, false, true, Rendition::lightColor, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.configuration.unvalidatedRendition = c.shown;
        RenditionBar bar(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                         window.binding());
        if (c.hoverFirst) bar.appearanceHoverChanged(c.tile, true);
        if (c.onTitle) {
            bar.clickAppearanceTitle(c.tile);
        } else {
            bar.clickAppearanceTile(c.tile);
        }
        // One write is expected even where the value stays the same, as in the options case, which
        // writes lightClear over lightClear.
        ASSERT_EQ(window.writes.size(), 1u);
        EXPECT_EQ(window.configuration.unvalidatedRendition, c.written);
        EXPECT_EQ(bar.showsTintedOptionsPopover(), c.popover);
    }
}

TEST(RenditionBar, PopoverControlsWriteTheValueThenTheTintAndRememberRenditionsOnlyWhileOpen) {
    Window window;
    window.configuration.unvalidatedRendition = Rendition::darkClear;
    RenditionBar bar(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                     window.binding());

    // Changes while closed are not remembered, nor is the value as it opens.
    window.configuration.unvalidatedRendition = Rendition::lightClear;
    // The bar is told of outside changes by this call. It comes before the popover opens, so
    // lightClear must not be recorded.
    bar.configurationChanged();
    bar.setShowsTintedOptionsPopover(true);
    EXPECT_TRUE(bar.recentRenditions().empty());

    // A clear rendition has no tint, so both controls read as empty and not as the position or
    // strength still stored in the configuration.
    EXPECT_FALSE(bar.spectrumPosition().value());
    EXPECT_FALSE(bar.strength().value());
    bar.strength().setValue(0.2);
    ASSERT_EQ(window.writes.size(), 2u);
    // Strength runs against alpha, over the range from 1 down to 0.25. A strength of 0.2 leaves
    // 0.8 of the 0.75 span: 0.25 + 0.6 = 0.85. Reading it back undoes this: (1 - 0.85) / 0.75 =
    // 0.2.
    EXPECT_NEAR(window.writes[0].tintAlpha, 0.25 + 0.75 * 0.8, 1e-12);
    // The value is written while the rendition is still lightClear, and the second write turns on
    // the tint. The tint therefore never shows with the old alpha.
    EXPECT_EQ(window.writes[0].unvalidatedRendition, Rendition::lightClear);
    EXPECT_EQ(window.configuration.unvalidatedRendition, Rendition::lightTint);
    EXPECT_NEAR(*bar.strength().value(), 0.2, 1e-12);
    // The bar's own write is remembered at once, with no configurationChanged call in between.
    EXPECT_EQ(bar.recentRenditions().at(Appearance::tinted), Rendition::lightTint);

    bar.isLight().setValue(false);
    EXPECT_EQ(window.configuration.unvalidatedRendition, Rendition::darkTint);
    // An empty value is written as 0 and not ignored. For strength below, 0 means the full alpha
    // of 1.
    bar.spectrumPosition().setValue(std::nullopt);
    EXPECT_EQ(window.configuration.tintSpectrumPosition, 0.0);
    bar.strength().setValue(std::nullopt);
    EXPECT_EQ(window.configuration.tintAlpha, 1.0);

    // A change from elsewhere is remembered under its appearance, and the tile shows it.
    window.configuration.unvalidatedRendition = Rendition::darkColor;
    bar.configurationChanged();
    EXPECT_EQ(bar.recentRenditions().at(Appearance::dark), Rendition::darkColor);
    // Starting from darkColor this lands on darkTint, as in the table of the first test. It is
    // then remembered for the tinted tile, beside the darkColor already kept for the dark one.
    bar.isTintedRendition().setValue(true);
    EXPECT_EQ(window.configuration.unvalidatedRendition, Rendition::darkTint);
    EXPECT_EQ(bar.tileRendition(Appearance::tinted), Rendition::darkTint);

    bar.setShowsTintedOptionsPopover(false);
    window.configuration.unvalidatedRendition = Rendition::lightClear;
    // The popover is closed again, so lightClear is not recorded and the tinted entry keeps
    // darkTint.
    bar.configurationChanged();
    EXPECT_EQ(bar.recentRenditions().at(Appearance::tinted), Rendition::darkTint);
}

TEST(RenditionBar, GradientsAreTheSpectrumLightenedAndTheTintFadingToWhite) {
    // Mixing moves each channel a quarter of its way to 1: 0.2 + 0.8 * 0.25 = 0.4, and 0.4 + 0.6 *
    // 0.25 = 0.55. A channel already at 1 stays there.
    const GXColor lightenedColor = mixedTowardWhite(GXColor::sRGB(0.2, 0.4, 1, 1), 0.25);
    const auto lightened = lightenedColor.components();
    const double expected[] = {0.4, 0.55, 1};
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(lightened[i], expected[i], 1e-9);
    const auto spectrum = RenditionBar::spectrumGradient();
    ASSERT_EQ(spectrum.size(), RenderingConfiguration::tintLogicalSpectrumColors().size());
    Window window;
    // Position 0 puts the tint on the first stop of the spectrum, so the expected start of the
    // strength gradient can be computed from spectrum.front() with no interpolation.
    window.configuration.tintSpectrumPosition = 0;
    RenditionBar bar(compositionSupporting(SupportedPlatforms::defaultValue()), RasterSize::square(64, 2),
                     window.binding());
    const auto strength = bar.strengthGradient();
    ASSERT_EQ(strength.size(), 2u);
    const GXColor firstColor = mixedTowardWhite(spectrum.front(), 0.25);
    const auto first = firstColor.components();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(strength[0].components()[i], first[i], 1e-9);
        // The far end only has to be close to white, so each channel is held to a lower bound and
        // not to exactly 1.
        EXPECT_GT(strength[1].components()[i], 0.98);
    }
    // Halfway between two stops is their average.
    const auto mid = evenlySpacedGradientColor({GXColor::sRGB(0, 0, 0, 1), GXColor::sRGB(1, 0.5, 0, 1)}, 0.5);
    EXPECT_NEAR(mid.components()[0], 0.5, 1e-9);
    EXPECT_NEAR(mid.components()[1], 0.25, 1e-9);
}

} // namespace
} // namespace facetry
