/*
 * Checks a rendering configuration that stores what was requested and works out on reading what
 * the supported platforms allow. The first tests compare the stored request with the validated
 * platform, rendition and slot, then drive the inspector setters, which write back to the request
 * and remember the last tint mode. Others cover tint strength, the spectrum and equality. The last
 * two encode small PNGs in memory and follow them through background selection, thumbnails and
 * flattening onto an opaque colour, including bytes that cannot be decoded.
 */
#include <gtest/gtest.h>

#include <GXGraphics/GXImageCodecs.h>

#include <FacetryModel/RenderingConfiguration.h>

namespace facetry {
namespace {

using Configuration = RenderingConfiguration;
using TintMode = RenderingConfiguration::InspectedTintMode;

// Fixes the arguments the tests do not vary. The raster size of 512 at scale 2 is what gives the
// 1024 x 1024 pixel size checked below.
Configuration make(Platform platform, SupportedPlatforms supported, Rendition rendition) {
    return Configuration(platform, supported, rendition, Localization::base(), RasterSize::square(512, 2),
                         Configuration::Background::initial(), false, 0.0, true, false);
}

// Unique squares list Pocketa first and Deskara second. With both off and the circle off too, no
// platform is left to validate against.
const SupportedPlatforms nothing{SupportedPlatforms::Squares::makeUnique(false, false),
                                 SupportedPlatforms::Circles::makeUnique(false)};
const SupportedPlatforms deskaraSquaresOnly{SupportedPlatforms::Squares::makeUnique(false, true),
                                            SupportedPlatforms::Circles::makeUnique(false)};

TEST(RenderingConfigurationTest, ValidationFollowsTheSupportedPlatforms) {
    struct Case {
        const char* what;
        Platform requested;
        SupportedPlatforms supported;
        Rendition rendition;
        std::optional<Platform> validPlatform;
        Platform platform;
        Rendition validatedRendition;
        SpecializationSlot slot;
    };
    // An unsupported request moves to a supported platform: Deskara with darkTint becomes Wristal,
    // where the rendition also drops to lightColor. Shared squares resolve to the abstract square
    // idiom, unique ones to the platform's own idiom, so Deskara yields a square slot in one row
    // and a Deskara slot in the next. With nothing supported there is no valid platform, yet
    // platform() still answers Pocketa and the rendition passes through unchanged. Clear and tint
    // renditions both map to the tinted appearance.
    const Case cases[] = {
        {"wristal only",
         Platform::Deskara,
         SupportedPlatforms::uniqueWristal(),
         Rendition::darkTint,
         Platform::Wristal,
         Platform::Wristal,
         Rendition::lightColor,
         {Idiom::Wristal, Appearance::light}},
        {"shared squares",
         Platform::Deskara,
         SupportedPlatforms::defaultValue(),
         Rendition::darkColor,
         Platform::Deskara,
         Platform::Deskara,
         Rendition::darkColor,
         {Idiom::square, Appearance::dark}},
        {"unique squares",
         Platform::Deskara,
         deskaraSquaresOnly,
         Rendition::lightClear,
         Platform::Deskara,
         Platform::Deskara,
         Rendition::lightClear,
         {Idiom::Deskara, Appearance::tinted}},
        {"nothing supported",
         Platform::Wristal,
         nothing,
         Rendition::darkClear,
         std::nullopt,
         Platform::Pocketa,
         Rendition::darkClear,
         {Idiom::Pocketa, Appearance::tinted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto configuration = make(c.requested, c.supported, c.rendition);
        EXPECT_EQ(configuration.validPlatform(), c.validPlatform);
        EXPECT_EQ(configuration.platform(), c.platform);
        EXPECT_EQ(configuration.validatedRendition(), c.validatedRendition);
        EXPECT_EQ(configuration.validatedSpecializationSlot(), c.slot);
        // Validation must leave the stored request alone, or widening the supported platforms
        // later could not bring it back.
        EXPECT_EQ(configuration.unvalidatedRendition, c.rendition);
        EXPECT_EQ(configuration.geometryContext().platform, c.platform);
        EXPECT_EQ(configuration.geometryContext().slot, c.slot);
    }

    // Changing the supported platforms back restores the request.
    auto configuration = make(Platform::Deskara, SupportedPlatforms::uniqueWristal(), Rendition::darkTint);
    configuration.supportedPlatforms = SupportedPlatforms::defaultValue();
    // The slot is worked out from the current members on each read: darkTint was held back while
    // only Wristal was supported and shows up again as tinted.
    EXPECT_EQ(configuration.validatedSpecializationSlot(), SpecializationSlot(Idiom::square, Appearance::tinted));
    EXPECT_EQ(configuration.pixelSize(), GXSize(1024, 1024));
}

TEST(RenderingConfigurationTest, InspectorAccessorsRememberTheTintMode) {
    auto configuration = make(Platform::Pocketa, SupportedPlatforms::defaultValue(), Rendition::lightColor);
    // A plain colour rendition has no tint mode, hence the empty value instead of the remembered
    // one.
    EXPECT_EQ(configuration.inspectedValidatedTintMode(), std::nullopt);
    configuration.setInspectedValidatedAppearance(Appearance::tinted);
    // Tinted names an appearance, not a rendition, so the remembered mode fills in the rest.
    // Before a mode has been picked here, that is lightClear.
    EXPECT_EQ(configuration.unvalidatedRendition, Rendition::lightClear);
    configuration.setInspectedValidatedTintMode(TintMode::darkTint);
    EXPECT_EQ(configuration.lastTintMode, TintMode::darkTint);
    configuration.setInspectedValidatedAppearance(Appearance::dark);
    EXPECT_EQ(configuration.unvalidatedRendition, Rendition::darkColor);
    configuration.setInspectedValidatedAppearance(Appearance::tinted);
    // Passing through darkColor did not clear the remembered mode, so returning to tinted gives
    // darkTint and not the earlier lightClear.
    EXPECT_EQ(configuration.unvalidatedRendition, Rendition::darkTint);
    EXPECT_EQ(configuration.inspectedValidatedTintMode(), TintMode::darkTint);
    // Setting an empty mode is ignored: there is no rendition it could stand for, and the current
    // one stays.
    configuration.setInspectedValidatedTintMode(std::nullopt);
    EXPECT_EQ(configuration.unvalidatedRendition, Rendition::darkTint);

    auto wristal = make(Platform::Wristal, SupportedPlatforms::defaultValue(), Rendition::lightColor);
    // On Wristal the rendition and appearance setters drop a dark choice without storing it, so
    // the request stays lightColor.
    wristal.setInspectedValidatedRendition(Rendition::darkColor);
    EXPECT_EQ(wristal.unvalidatedRendition, Rendition::lightColor);
    wristal.setInspectedValidatedAppearance(Appearance::dark);
    EXPECT_EQ(wristal.unvalidatedRendition, Rendition::lightColor);
    // The tint mode setter does store its choice on Wristal, but validation still hides it when
    // read: the request becomes lightTint while the inspected rendition remains lightColor.
    wristal.setInspectedValidatedTintMode(TintMode::lightTint);
    EXPECT_EQ(wristal.unvalidatedRendition, Rendition::lightTint) << "tint modes ignore the platform";
    EXPECT_EQ(wristal.inspectedValidatedRendition(), Rendition::lightColor);
}

TEST(RenderingConfigurationTest, TintModesAndStrength) {
    struct Case {
        TintMode mode;
        const char* name;
        bool light, tinted, clear;
        Rendition rendition;
    };
    const Case cases[] = {
        {TintMode::lightTint, "Light Tint", true, true, false, Rendition::lightTint},
        {TintMode::darkTint, "Dark Tint", false, true, false, Rendition::darkTint},
        {TintMode::lightClear, "Light Clear", true, false, true, Rendition::lightClear},
        {TintMode::darkClear, "Dark Clear", false, false, true, Rendition::darkClear},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.mode.displayName(), c.name);
        EXPECT_EQ(c.mode.isLight(), c.light);
        EXPECT_EQ(c.mode.isTinted(), c.tinted);
        EXPECT_EQ(c.mode.isClear(), c.clear);
        EXPECT_EQ(c.mode.rendition(), c.rendition);
    }
    // The display order is separate from the order of the table above, which starts with
    // lightTint.
    EXPECT_EQ(TintMode::displayOrdered().front(), TintMode::lightClear);

    auto configuration = make(Platform::Pocketa, SupportedPlatforms::defaultValue(), Rendition::lightColor);
    EXPECT_EQ(configuration.tintStrength(), 0.5);
    // Strength and alpha are different scales. Strength 1 gives alpha 1.0, but doubling it to 2
    // gives only 1.75, so neither can be stored in place of the other.
    configuration.setTintStrength(1);
    EXPECT_EQ(configuration.tintAlpha, 1.0);
    configuration.setTintStrength(2);
    EXPECT_EQ(configuration.tintAlpha, 1.75);
}

TEST(RenderingConfigurationTest, SpectrumAndInitialBackground) {
    const auto colors = Configuration::tintLogicalSpectrumColors();
    ASSERT_EQ(colors.size(), 7u);
    // The first colour is repeated at the end so that the spectrum closes on itself; seven entries
    // therefore hold at most six different colours.
    EXPECT_EQ(colors.front(), colors.back());
    EXPECT_EQ(colors[3], GXColor::sRGB(0, 0xD7 / 255.0, 0x21 / 255.0, 1));
    EXPECT_EQ(Configuration::tintLogicalSpectrum().colors().size(), 7u);

    const auto& background = Configuration::Background::initial();
    EXPECT_FALSE(background.preferBitmap);
    EXPECT_FALSE(background.bitmap);
    EXPECT_EQ(background.color, IconColor::extendedGray(0.4, 1));

    // Plain auto drops the reference, so this is a copy and setting its bitmap leaves the initial
    // background as it was.
    auto withBitmap = background;
    withBitmap.bitmap = Configuration::Background::Bitmap{{AssetName("bg.png"), AssetFile({1, 2})}};
    auto sameBytes = background;
    sameBytes.bitmap = Configuration::Background::Bitmap{{AssetName("bg.png"), AssetFile({1, 2})}};
    // The two bitmaps are built separately, so equality must go by name and bytes. The bytes 1, 2
    // are not a PNG, which means the comparison cannot depend on decoding.
    EXPECT_EQ(withBitmap, sameBytes);
    EXPECT_NE(withBitmap, background);
}

TEST(RenderingConfigurationTest, ConfigurationsCompareMemberByMember) {
    static_assert(std::equality_comparable<Configuration>);
    static_assert(std::equality_comparable<SpecializationSlot>);
    const auto base = make(Platform::Deskara, SupportedPlatforms::defaultValue(), Rendition::darkColor);
    EXPECT_EQ(base, make(Platform::Deskara, SupportedPlatforms::defaultValue(), Rendition::darkColor));
    EXPECT_NE(base, make(Platform::Pocketa, SupportedPlatforms::defaultValue(), Rendition::darkColor));
    EXPECT_NE(base, make(Platform::Deskara, deskaraSquaresOnly, Rendition::darkColor));
    // The base is const, and with() hands back a changed copy, so each comparison differs from it
    // in one member only.
    EXPECT_NE(base, base.with(&Configuration::lightAngle, 0.5));
    EXPECT_NE(base, base.with(&Configuration::lastTintMode, TintMode(TintMode::darkTint)));
    auto withBitmap = base;
    withBitmap.background.bitmap = Configuration::Background::Bitmap{{AssetName("bg.png"), AssetFile({1, 2})}};
    EXPECT_NE(base, withBitmap);
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

// Fills all four bytes of every pixel with 0xFF, giving opaque white. A row takes width * 4 bytes
// with no padding, matching the size of the buffer.
AssetFile::Data opaquePNG(size_t width, size_t height) {
    std::vector<uint8_t> pixels(width * height * 4, 0xFF);
    return GXImageEncodePNG(GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                                    {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels));
}

// Starting from the initial background keeps its grey colour, which the rows without a usable
// bitmap fall back to.
Configuration::Background backgroundWith(const char* name, AssetFile::Data data, bool preferBitmap) {
    auto background = Configuration::Background::initial();
    background.preferBitmap = preferBitmap;
    background.bitmap = Configuration::Background::Bitmap{{AssetName(name), AssetFile(std::move(data))}};
    return background;
}

TEST(RenderingBackgroundTest, BitmapsAreScaledToTheLargestSideOrTakenOverBlack) {
    struct Case {
        const char* what;
        Configuration::Background background;
        std::optional<GXSize> imageSize;
    };
    // Scaling goes up but not down. For 100 x 50 the larger side grows to 6144, a factor of 61.44,
    // so the height becomes 3072; 7000 x 1 is already larger and keeps its size. A bitmap that is
    // not preferred or does not decode counts as absent.
    const Case cases[] = {
        {"scaled up", backgroundWith("bg.png", opaquePNG(100, 50), true), GXSize(6144, 3072)},
        {"too wide", backgroundWith("wide.png", opaquePNG(7000, 1), true), GXSize(7000, 1)},
        {"not preferred", backgroundWith("bg.png", opaquePNG(10, 10), false), std::nullopt},
        {"undecodable", backgroundWith("bad.png", {1, 2, 3}, true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = c.background.bitmapToUse();
        EXPECT_EQ(image ? std::optional<GXSize>(image->size()) : std::nullopt, c.imageSize);
        // A usable bitmap is backed by black instead of the chosen colour, and the resolved
        // background then no longer holds a colour.
        EXPECT_EQ(c.background.backstopColor(), c.imageSize ? IconColor::black() : c.background.color);
        EXPECT_EQ(std::holds_alternative<IconColor>(c.background.resolved()), !c.imageSize);
    }
}

TEST(AssetImagesTest, ThumbnailsFitTheSourceCentredAndBacktoppedImagesAreOpaque) {
    // A 2 x 2 opaque source into 64 x 32 points at scale 2: 128 x 64 pixels,
    // the source 32 points high in the middle, clear bands left and right.
    const AssetFile file(opaquePNG(2, 2));
    const auto context = AssetFile::ResolutionContext::unqualified(AssetFileType::png);
    const auto thumbnail = file.gxThumbnail({GXSize(64, 32), 2, std::nullopt, context});
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), GXSize(128, 64));
    const auto rgba = thumbnail->straightRGBA8();
    // Index 3 of each four-byte pixel is alpha. The square source fills 64 x 64 pixels, columns 32
    // to 95, so on the middle row column 64 is inside while 10 and 120 lie in the bands.
    auto alphaAt = [&](size_t x, size_t y) { return rgba[(y * 128 + x) * 4 + 3]; };
    EXPECT_EQ(alphaAt(10, 32), 0);
    EXPECT_EQ(alphaAt(64, 32), 255);
    EXPECT_EQ(alphaAt(120, 32), 0);

    // A size with a zero side has no pixels to draw, so there is no image at all, unlike the
    // unreadable source below.
    EXPECT_EQ(file.gxThumbnail({GXSize(0, 32), 2, std::nullopt, context}), std::nullopt);
    const auto blank = AssetFile({1, 2}).gxThumbnail({GXSize(4, 4), 1, std::nullopt, context});
    ASSERT_TRUE(blank) << "an unreadable source gives a clear thumbnail";
    EXPECT_EQ(blank->straightRGBA8()[3], 0);

    std::vector<uint8_t> clearPixels(4 * 4, 0);
    const AssetFile clear(GXImageEncodePNG(
        GXImage::makeWithBitmap(2, 2, 8, 8, GXColorSpace::sRGB(),
                                {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, clearPixels)));
    const auto backtopped = clear.gxBacktoppedImage({IconColor::black(), context});
    ASSERT_TRUE(backtopped);
    EXPECT_EQ(backtopped->size(), GXSize(2, 2));
    // The source is fully transparent, so an alpha of 255 can only come from the black placed
    // behind it.
    EXPECT_EQ(backtopped->straightRGBA8()[3], 255);
    // Here unreadable bytes give no image, where the thumbnail call gives a clear one; callers
    // have to handle both outcomes.
    EXPECT_EQ(AssetFile({1}).gxBacktoppedImage({IconColor::black(), context}), std::nullopt);
}

} // namespace
} // namespace facetry
