// Export options: start values, their expansion into images, the renditions,
// localisations and sizes they stand for, the size limit and the reconcile rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include <FacetryKit/ExportOptions.h>
#include <FacetryKit/LumaformConfiguration.h>

namespace facetry {
namespace {

using Squares = SupportedPlatforms::Squares;
using Circles = SupportedPlatforms::Circles;

// The tests below rely on what each platform offers: Pocketa and Deskara have six renditions and a
// 1024 hero, Wristal has lightColor alone and a 1088 hero.
const SupportedPlatforms everyPlatform{Squares::makeUnique(true, true), Circles::makeUnique(true)};
// Pocketa and Deskara share one design here, so an export of all platforms yields one image for
// both, recorded under Pocketa.
const SupportedPlatforms sharedSquares = SupportedPlatforms::unifiedSquares();
// The document supports nothing at all, which drives the fallbacks: no images, no shared
// renditions and a start platform of Pocketa.
const SupportedPlatforms noPlatform{Squares::makeUnique(false, false), Circles::makeUnique(false)};
const SupportedPlatforms onlyWristal = SupportedPlatforms::uniqueWristal();
const SupportedPlatforms onlyDeskara = SupportedPlatforms::only(Platform::Deskara);

// Each call makes a new composition, so what one case sets up cannot leak into the next.
std::shared_ptr<IconComposition> compositionFor(SupportedPlatforms supported,
                                                IconComposition::LanguageIDSet languages = {}) {
    auto composition = IconComposition::make();
    composition->setSupportedPlatforms(supported);
    if (!languages.empty()) composition->addSpecializableLanguageIDs(languages);
    return composition;
}

// The size comes second here because the cases vary it most, whereas the ExportOptions constructor
// takes it fourth. The light angle is fixed at 30, unlike the -90 of sourceConfiguration(), so a
// test can tell which of the two an image received. Mitigation of glass is on.
ExportOptions options(PlatformSelection platform,
                      AxisChoice<ExportSize> size = AxisChoice<ExportSize>::one(ExportSize::hero()),
                      AxisChoice<Rendition> rendition = AxisChoice<Rendition>::one(Rendition::lightColor),
                      AxisChoice<Localization> localization = AxisChoice<Localization>::one(Localization::base()),
                      std::int64_t scale = 1) {
    return ExportOptions(platform, rendition, localization, size, 30, scale, true);
}

// The scale given here belongs to the size itself. It is separate from the override scale, the
// last argument of options(), and the two often differ on purpose in the cases below.
AxisChoice<ExportSize> fixedSize(double width, double height, std::int64_t scale) {
    return AxisChoice<ExportSize>::one(ExportSize::fixed(RasterSize({width, height}, scale)));
}

// Both values serve as markers: the tint alpha has to come through into the exported images, while
// the light angle has to give way to the one in the options.
RenderingConfiguration sourceConfiguration() {
    RenderingConfiguration source = initialViewerState();
    source.tintAlpha = 0.4;
    source.lightAngle = -90;
    return source;
}

// A preview size starts as the hero choice only if its scale matches too: for Deskara 1024 at 1 is
// the hero, while 1024 at 2 becomes a fixed size. A platform the document lacks is replaced by a
// supported one, and by Pocketa if there is none.
TEST(ExportOptions, StartValuesFollowTheWindow) {
    struct Case {
        const char* what;
        Platform platform;
        SupportedPlatforms supported;
        RasterSize previewSize;
        Platform expectedPlatform;
        AxisChoice<ExportSize> expectedSize;
    };
    const Case cases[] = {
        {"hero size", Platform::Deskara, everyPlatform, RasterSize::square(1024, 1), Platform::Deskara,
         AxisChoice<ExportSize>::one(ExportSize::hero())},
        {"hero size at another scale", Platform::Deskara, everyPlatform, RasterSize::square(1024, 2), Platform::Deskara,
         fixedSize(1024, 1024, 2)},
        {"suggested size", Platform::Pocketa, everyPlatform, RasterSize::square(64, 3), Platform::Pocketa,
         fixedSize(64, 64, 3)},
        {"Wristal's hero", Platform::Wristal, everyPlatform, RasterSize::square(1088, 1), Platform::Wristal,
         AxisChoice<ExportSize>::one(ExportSize::hero())},
        {"nearest valid platform", Platform::Deskara, onlyWristal, RasterSize::square(1088, 1), Platform::Wristal,
         AxisChoice<ExportSize>::one(ExportSize::hero())},
        {"no valid platform", Platform::Wristal, noPlatform, RasterSize::square(1024, 1), Platform::Pocketa,
         AxisChoice<ExportSize>::one(ExportSize::hero())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderingConfiguration configuration = sourceConfiguration();
        // The window may hold a platform the document does not support. It is set unchecked, so
        // the constructor under test has to settle it.
        configuration.unvalidatedPlatform = c.platform;
        configuration.supportedPlatforms = c.supported;
        configuration.previewSize = c.previewSize;
        configuration.unvalidatedRendition = Rendition::darkTint;
        configuration.localization = Localization::rightToLeft();
        const ExportOptions start(configuration);
        EXPECT_EQ(start.platform, PlatformSelection::one(c.expectedPlatform));
        EXPECT_EQ(start.previewSize, c.expectedSize);
        // The expected rendition comes from the configuration's own validation, because darkTint
        // does not exist on Wristal, where some of the cases end up.
        EXPECT_EQ(start.rendition, AxisChoice<Rendition>::one(configuration.validatedRendition()));
        EXPECT_EQ(start.localization, AxisChoice<Localization>::one(Localization::rightToLeft()));
        EXPECT_EQ(start.lightAngle, -90);
        // The override scale starts at 1 even where the start size is 64 at 3. Taking over a
        // size's own scale is the work of applySizeChoice(), tested at the end.
        EXPECT_EQ(start.overrideScale, 1);
        EXPECT_TRUE(start.mitigateGlassExports);
    }
}

TEST(ExportOptions, ExpansionIntoImages) {
    struct Case {
        const char* what;
        SupportedPlatforms supported;
        IconComposition::LanguageIDSet languages;
        ExportOptions options;
        // The count is the sum, over the exported platforms, of renditions times localisations
        // times sizes.
        size_t images;
        std::set<Platform> platforms;
        std::set<Rendition> renditions;
        std::set<std::string> localizations;
        // An empty set means that the sizes of this case are not compared, not that none are
        // expected.
        std::set<std::pair<double, std::int64_t>> widthsAndScales;
    };
    const auto all = AxisChoice<Rendition>::all();
    const auto lightColor = AxisChoice<Rendition>::one(Rendition::lightColor);
    const auto base = AxisChoice<Localization>::one(Localization::base());
    const auto everyLocalization = AxisChoice<Localization>::all();
    const auto hero = AxisChoice<ExportSize>::one(ExportSize::hero());
    const auto everySize = AxisChoice<ExportSize>::all();
    // The set holds the full list of renditions, which the square platforms offer and Wristal does
    // not.
    const std::set<Rendition> sixRenditions(Rendition::allCases().begin(), Rendition::allCases().end());
    const std::set<std::string> baseOnly{"base"};
    // A single size takes the override scale, so 64 at 2 with an override of 3 is exported at 3.
    // "All" sizes keep their own scales and ignore the override of 7. "All" renditions give 6 + 6
    // + 1 = 13 images, since Wristal adds just one. A rendition chosen by name is not filtered:
    // Wristal with darkClear still yields an image, as dropping it is left to the reconcile step.
    // Two languages join the three abstract localisations to make 5.
    const Case cases[] = {
        {"one platform",
         everyPlatform,
         {},
         options(PlatformSelection::one(Platform::Deskara)),
         1,
         {Platform::Deskara},
         {Rendition::lightColor},
         baseOnly,
         {{1024, 1}}},
        {"one platform at a fixed size",
         everyPlatform,
         {},
         options(PlatformSelection::one(Platform::Pocketa), fixedSize(64, 64, 2), lightColor, base, 3),
         1,
         {Platform::Pocketa},
         {Rendition::lightColor},
         baseOnly,
         {{64, 3}}},
        {"all platforms, all renditions",
         everyPlatform,
         {},
         options(PlatformSelection::all(), hero, all),
         6 + 6 + 1,
         {Platform::Pocketa, Platform::Deskara, Platform::Wristal},
         sixRenditions,
         baseOnly,
         {{1024, 1}, {1088, 1}}},
        {"all platforms of shared squares",
         sharedSquares,
         {},
         options(PlatformSelection::all()),
         1,
         {Platform::Pocketa},
         {Rendition::lightColor},
         baseOnly,
         {{1024, 1}}},
        {"before Ridgemoor",
         everyPlatform,
         {},
         options(PlatformSelection::preRidgemoor(), hero, all),
         6,
         {Platform::Deskara},
         sixRenditions,
         baseOnly,
         {{1024, 1}}},
        {"a chosen rendition the platform lacks",
         everyPlatform,
         {},
         options(PlatformSelection::one(Platform::Wristal), hero, AxisChoice<Rendition>::one(Rendition::darkClear)),
         1,
         {Platform::Wristal},
         {Rendition::darkClear},
         baseOnly,
         {{1088, 1}}},
        {"all localisations without languages",
         everyPlatform,
         {},
         options(PlatformSelection::one(Platform::Pocketa), hero, lightColor, everyLocalization),
         3,
         {Platform::Pocketa},
         {Rendition::lightColor},
         {"base", "left-to-right", "right-to-left"},
         {{1024, 1}}},
        {"all localisations with languages",
         everyPlatform,
         {Localization::LanguageID("fr"), Localization::LanguageID("de")},
         options(PlatformSelection::one(Platform::Pocketa), hero, lightColor, everyLocalization),
         5,
         {Platform::Pocketa},
         {Rendition::lightColor},
         {"base", "left-to-right", "right-to-left", "fr", "de"},
         {{1024, 1}}},
        {"all sizes of one platform keep their scales",
         everyPlatform,
         {},
         options(PlatformSelection::one(Platform::Deskara), everySize, lightColor, base, 7),
         9,
         {Platform::Deskara},
         {Rendition::lightColor},
         baseOnly,
         {{512, 1}, {256, 1}, {256, 2}, {128, 1}, {128, 2}, {32, 1}, {32, 2}, {16, 1}, {16, 2}}},
        {"all sizes of all platforms",
         everyPlatform,
         {},
         options(PlatformSelection::all(), everySize),
         15 + 9 + 19,
         {Platform::Pocketa, Platform::Deskara, Platform::Wristal},
         {Rendition::lightColor},
         baseOnly,
         {}},
        {"no platform", noPlatform, {}, options(PlatformSelection::all(), hero, all), 0, {}, {}, {}, {}},
    };
    const RenderingConfiguration source = sourceConfiguration();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The choices and the document are paired afresh for each case; the source configuration
        // is the same throughout.
        const ResolvedExportOptions resolved{c.options, compositionFor(c.supported, c.languages)};
        const auto images = resolved.exportableImages(source);
        EXPECT_EQ(images.size(), c.images);
        std::set<Platform> platforms;
        std::set<Rendition> renditions;
        std::set<std::string> localizations;
        std::set<std::pair<double, std::int64_t>> sizes;
        // The key combines platform, rendition, localisation, size and scale, the properties the
        // expansion varies. The separate sets above would hide a repeated combination, while a
        // repeat here makes the set smaller than the image list.
        std::set<std::tuple<int, int, std::string, double, double, std::int64_t>> distinct;
        for (const auto& image : images) {
            const RenderingConfiguration& configuration = image.renderingConfiguration;
            // This compares pointers: each image refers to the document itself, not to a copy of
            // it.
            EXPECT_EQ(image.iconComposition, resolved.iconComposition);
            // The raw fields are read so that a pairing such as Wristal with darkClear is seen as
            // it was exported, before any validation could replace it.
            platforms.insert(configuration.unvalidatedPlatform);
            renditions.insert(configuration.unvalidatedRendition);
            localizations.insert(configuration.localization.codableString());
            sizes.insert({configuration.previewSize.size.width, configuration.previewSize.scale});
            distinct.insert({configuration.unvalidatedPlatform, configuration.unvalidatedRendition,
                             configuration.localization.codableString(), configuration.previewSize.size.width,
                             configuration.previewSize.size.height, configuration.previewSize.scale});
            // Deskara is the platform both for the plain Deskara choice and for the pre-Ridgemoor
            // one, so this flag is what sets their images apart.
            EXPECT_EQ(configuration.shouldApplyPreRidgemoorEffects,
                      c.options.platform.kind() == PlatformSelection::Kind::preRidgemoor);
            // Mitigation is switched on in the options of these cases, yet it reaches just the
            // tinted and clear renditions; lightColor and darkColor images stay as they are.
            EXPECT_EQ(configuration.drawMitigatedVersion, configuration.unvalidatedRendition.isTintedOrClear());
            // The angle comes from the options and replaces the -90 of the source.
            EXPECT_EQ(configuration.lightAngle, 30);
            EXPECT_EQ(configuration.tintAlpha, source.tintAlpha);
            // The supported platforms are carried over from the source configuration, even where
            // the case gives the composition others.
            EXPECT_EQ(configuration.supportedPlatforms, source.supportedPlatforms);
        }
        EXPECT_EQ(distinct.size(), images.size()) << "no image twice";
        EXPECT_EQ(platforms, c.platforms);
        EXPECT_EQ(renditions, c.renditions);
        EXPECT_EQ(localizations, c.localizations);
        // The case with all sizes of all platforms checks its total of 15 + 9 + 19 = 43 images and
        // skips the size list.
        if (!c.widthsAndScales.empty()) {
            EXPECT_EQ(sizes, c.widthsAndScales);
        }
    }
}

TEST(ExportOptions, WithoutGlassNoImageIsMitigated) {
    // All renditions are chosen because the set includes tinted and clear ones, which would be
    // mitigated if the option were still on.
    ExportOptions choice = options(PlatformSelection::one(Platform::Pocketa),
                                   AxisChoice<ExportSize>::one(ExportSize::hero()), AxisChoice<Rendition>::all());
    choice.mitigateGlassExports = false;
    const ResolvedExportOptions resolved{choice, compositionFor(everyPlatform)};
    const auto images = resolved.exportableImages(sourceConfiguration());
    // Without this check an empty result would pass, since the loop below would have nothing to
    // look at.
    ASSERT_EQ(images.size(), 6u);
    for (const auto& image : images) EXPECT_FALSE(image.renderingConfiguration.drawMitigatedVersion);
}

TEST(ExportOptions, RenditionSets) {
    struct Case {
        const char* what;
        SupportedPlatforms supported;
        PlatformSelection platform;
        AxisChoice<Rendition> rendition;
        // These are the renditions an export would cover. With "All" they are the union over the
        // chosen platforms; with a single choice they are that one, whether or not each platform
        // has it.
        std::set<Rendition> selected;
        // These are the renditions that all chosen platforms have. The set ignores the current
        // choice, so picking darkTint for every platform still gives lightColor alone.
        std::set<Rendition> common;
    };
    const std::set<Rendition> six(Rendition::allCases().begin(), Rendition::allCases().end());
    // The pre-Ridgemoor choice does not depend on the document's platforms: even with Wristal
    // alone it has the six square renditions. With no platform at all, both sets are empty.
    const Case cases[] = {
        {"one square platform, all", everyPlatform, PlatformSelection::one(Platform::Pocketa),
         AxisChoice<Rendition>::all(), six, six},
        {"Wristal, all",
         everyPlatform,
         PlatformSelection::one(Platform::Wristal),
         AxisChoice<Rendition>::all(),
         {Rendition::lightColor},
         {Rendition::lightColor}},
        {"every platform, all",
         everyPlatform,
         PlatformSelection::all(),
         AxisChoice<Rendition>::all(),
         six,
         {Rendition::lightColor}},
        {"every platform, one",
         everyPlatform,
         PlatformSelection::all(),
         AxisChoice<Rendition>::one(Rendition::darkTint),
         {Rendition::darkTint},
         {Rendition::lightColor}},
        {"before Ridgemoor with only Wristal", onlyWristal, PlatformSelection::preRidgemoor(),
         AxisChoice<Rendition>::all(), six, six},
        {"no platform", noPlatform, PlatformSelection::all(), AxisChoice<Rendition>::all(), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ResolvedExportOptions resolved{options(c.platform, AxisChoice<ExportSize>::all(), c.rendition),
                                             compositionFor(c.supported)};
        EXPECT_EQ(resolved.selectedRenditions(), c.selected);
        EXPECT_EQ(resolved.commonRenditions(), c.common);
    }
}

TEST(ExportOptions, HeroAndOfferedSizes) {
    const ResolvedExportOptions wristal{options(PlatformSelection::one(Platform::Wristal)),
                                        compositionFor(everyPlatform)};
    // The hero choice resolves to one square size per platform, here 1088 for Wristal, at the
    // override scale of 1 that options() fills in.
    EXPECT_EQ(wristal.rasterSizes(wristal.constrainedPlatforms().front()),
              std::vector<RasterSize>{RasterSize::square(1088, 1)});

    const ResolvedExportOptions deskara{options(PlatformSelection::one(Platform::Deskara)),
                                        compositionFor(everyPlatform)};
    const auto offered = deskara.offeredExportSizes();
    // The list is the hero followed by Deskara's nine suggested sizes, the same nine that the
    // expansion test exports for "all sizes". Stopping on a wrong count protects the indexing
    // below.
    ASSERT_EQ(offered.size(), 1u + 9u);
    EXPECT_TRUE(offered[0].isHero());
    std::vector<std::pair<double, std::int64_t>> order;
    // The loop starts at 1 because the hero at index 0 has no fixed size to dereference.
    for (size_t i = 1; i < offered.size(); ++i)
        order.push_back({offered[i].fixedSize()->size.width, offered[i].fixedSize()->scale});
    // Widths fall from 512 to 16, and within one width the larger scale comes first, so 256 at 2
    // stands ahead of 256 at 1. The order is part of the contract, which is why a vector is
    // compared and not a set.
    const std::vector<std::pair<double, std::int64_t>> expected{{512, 1}, {256, 2}, {256, 1}, {128, 2}, {128, 1},
                                                                {32, 2},  {32, 1},  {16, 2},  {16, 1}};
    EXPECT_EQ(order, expected);

    // Suggested sizes belong to a single platform, so with several chosen the hero is the one size
    // left to offer.
    const ResolvedExportOptions several{options(PlatformSelection::all()), compositionFor(everyPlatform)};
    EXPECT_EQ(several.offeredExportSizes(), std::vector<ExportSize>{ExportSize::hero()});

    // Without a platform only the hero size is offered.
    const ResolvedExportOptions none{options(PlatformSelection::all()), compositionFor(noPlatform)};
    EXPECT_EQ(none.offeredExportSizes(), std::vector<ExportSize>{ExportSize::hero()});
}

// The longer side times the override scale decides. A side of 1024 passes at 10, giving 10240, and
// fails at 11, giving 11264. Wristal's 1088 fails at 10, giving 10880, and passes at 9, giving
// 9792.
TEST(ExportOptions, ScaledSizeLimit) {
    struct Case {
        const char* what;
        SupportedPlatforms supported;
        PlatformSelection platform;
        AxisChoice<ExportSize> size;
        // This is the override scale. The size's own scale takes no part, as the case with 1024 x
        // 512 at its own scale of 50 shows.
        std::int64_t scale;
        bool within;
    };
    const auto pocketa = PlatformSelection::one(Platform::Pocketa);
    const auto hero = AxisChoice<ExportSize>::one(ExportSize::hero());
    // Width and height are tried both ways round, so a check of one side alone would fail a case.
    // "All" sizes pass even at 100, because they are exported at their own scales. With no
    // platform there is no size to measure, and that counts as over the limit, as do zero and
    // negative scales.
    const Case cases[] = {
        {"1024 x 512 at 10", everyPlatform, pocketa, fixedSize(1024, 512, 1), 10, true},
        {"1024 x 512 at 11", everyPlatform, pocketa, fixedSize(1024, 512, 1), 11, false},
        {"512 x 1024 at 10", everyPlatform, pocketa, fixedSize(512, 1024, 1), 10, true},
        {"512 x 1024 at 11", everyPlatform, pocketa, fixedSize(512, 1024, 1), 11, false},
        {"the size's own scale takes no part", everyPlatform, pocketa, fixedSize(1024, 512, 50), 10, true},
        {"hero 1024 at 10", everyPlatform, pocketa, hero, 10, true},
        {"Wristal's hero 1088 at 10", everyPlatform, PlatformSelection::one(Platform::Wristal), hero, 10, false},
        {"the largest chosen platform counts", everyPlatform, PlatformSelection::all(), hero, 10, false},
        {"every chosen platform fits", everyPlatform, PlatformSelection::all(), hero, 9, true},
        {"all sizes always pass", everyPlatform, PlatformSelection::all(), AxisChoice<ExportSize>::all(), 100, true},
        {"no platform", noPlatform, PlatformSelection::all(), hero, 1, false},
        {"scale zero", everyPlatform, pocketa, hero, 0, false},
        {"negative scale", everyPlatform, pocketa, fixedSize(1024, 512, 1), -3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportOptions choice = options(c.platform, c.size);
        // The scale is set afterwards because it is the last parameter of options(), behind two
        // that these cases leave at their defaults.
        choice.overrideScale = c.scale;
        // The outer parentheses are needed: the preprocessor would take the comma inside the
        // braces as the end of the macro's first argument.
        EXPECT_EQ((ResolvedExportOptions{choice, compositionFor(c.supported)}.scaledSizeIsWithinLimit()), c.within);
    }
}

// Steps 0 and 1 run one rule each on its own. Step 2 first settles the platform and then applies
// both rules to the result, so a replaced platform can change the size and the rendition as well.
TEST(ExportOptions, ReconcileRules) {
    struct Case {
        const char* what;
        SupportedPlatforms supported;
        // These are the choices as they stood before the step. They may contradict the document,
        // which is the situation the rules have to resolve.
        ExportOptions before;
        // 0: size choice, 1: rendition choice, 2: both through reconcileWithComposition.
        int step;
        // The three expected values cover the whole outcome, so a step that also changed a choice
        // outside its own rule would fail.
        PlatformSelection platform;
        AxisChoice<ExportSize> size;
        AxisChoice<Rendition> rendition;
    };
    const auto hero = AxisChoice<ExportSize>::one(ExportSize::hero());
    const auto lightColor = AxisChoice<Rendition>::one(Rendition::lightColor);
    const auto darkTint = AxisChoice<Rendition>::one(Rendition::darkTint);
    // A fixed size survives if the single chosen platform suggests that very width and scale:
    // Deskara has 512 at 1, so 512 at 2 falls back to the hero. A rendition that is not shared
    // gives way to a shared one, or to "All" if none is shared. Through step 2, a Deskara choice
    // in a document with Wristal alone becomes Wristal, then the hero and lightColor. If no
    // platform can replace it, nothing changes at all.
    const Case cases[] = {
        {"fixed size to several platforms", everyPlatform,
         options(PlatformSelection::all(), fixedSize(64, 64, 2), lightColor), 0, PlatformSelection::all(), hero,
         lightColor},
        {"fixed size the platform suggests", everyPlatform,
         options(PlatformSelection::one(Platform::Deskara), fixedSize(256, 256, 2), lightColor), 0,
         PlatformSelection::one(Platform::Deskara), fixedSize(256, 256, 2), lightColor},
        {"fixed size the platform does not suggest", everyPlatform,
         options(PlatformSelection::one(Platform::Deskara), fixedSize(64, 64, 2), lightColor), 0,
         PlatformSelection::one(Platform::Deskara), hero, lightColor},
        {"suggested width at another scale", everyPlatform,
         options(PlatformSelection::one(Platform::Deskara), fixedSize(512, 512, 2), lightColor), 0,
         PlatformSelection::one(Platform::Deskara), hero, lightColor},
        {"all sizes stay", everyPlatform, options(PlatformSelection::all(), AxisChoice<ExportSize>::all(), lightColor),
         0, PlatformSelection::all(), AxisChoice<ExportSize>::all(), lightColor},
        {"rendition a new platform lacks", everyPlatform, options(PlatformSelection::all(), hero, darkTint), 1,
         PlatformSelection::all(), hero, lightColor},
        {"rendition every platform has", everyPlatform,
         options(PlatformSelection::one(Platform::Pocketa), hero, darkTint), 1,
         PlatformSelection::one(Platform::Pocketa), hero, darkTint},
        {"no common rendition", noPlatform, options(PlatformSelection::all(), hero, darkTint), 1,
         PlatformSelection::all(), hero, AxisChoice<Rendition>::all()},
        {"platform the document dropped", onlyWristal,
         options(PlatformSelection::one(Platform::Deskara), fixedSize(256, 256, 2), darkTint), 2,
         PlatformSelection::one(Platform::Wristal), hero, lightColor},
        {"platform with no valid replacement", noPlatform,
         options(PlatformSelection::one(Platform::Deskara), fixedSize(256, 256, 2), darkTint), 2,
         PlatformSelection::one(Platform::Deskara), fixedSize(256, 256, 2), darkTint},
        {"all is left alone", onlyWristal, options(PlatformSelection::all(), fixedSize(1, 1, 1), darkTint), 2,
         PlatformSelection::all(), fixedSize(1, 1, 1), darkTint},
        {"before Ridgemoor checks size and rendition", onlyWristal,
         options(PlatformSelection::preRidgemoor(), fixedSize(64, 64, 2), darkTint), 2,
         PlatformSelection::preRidgemoor(), hero, darkTint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reconcile methods change the choices in place, so this pair is not const as it is in
        // the other tests.
        ResolvedExportOptions resolved{c.before, compositionFor(c.supported)};
        if (c.step == 0) resolved.reconcileSizeChoice();
        if (c.step == 1) resolved.reconcileRenditionChoice();
        // For a choice of all platforms this call changes nothing, not even a 1 x 1 size no
        // platform suggests; the size and rendition rules then act only when called directly, as
        // in steps 0 and 1.
        if (c.step == 2) resolved.reconcileWithComposition();
        EXPECT_EQ(resolved.exportOptions.platform, c.platform);
        EXPECT_EQ(resolved.exportOptions.previewSize, c.size);
        EXPECT_EQ(resolved.exportOptions.rendition, c.rendition);
    }
}

TEST(ExportOptions, ApplyingASizeChoiceSetsTheScale) {
    struct Case {
        AxisChoice<ExportSize> size;
        std::int64_t expectedScale;
    };
    // The hero goes back to 1 and a fixed size brings its own scale, here 3. "All" has no single
    // scale to bring, so the 7 stays.
    const Case cases[] = {
        {AxisChoice<ExportSize>::one(ExportSize::hero()), 1},
        {fixedSize(64, 64, 3), 3},
        {AxisChoice<ExportSize>::all(), 7},
    };
    for (const auto& c : cases) {
        ResolvedExportOptions resolved{options(PlatformSelection::all(), c.size), compositionFor(everyPlatform)};
        // Seven matches neither the hero's 1 nor the fixed size's 3, so each expected scale can
        // come from one source only.
        resolved.exportOptions.overrideScale = 7;
        resolved.applySizeChoice();
        EXPECT_EQ(resolved.exportOptions.overrideScale, c.expectedScale);
    }
}

} // namespace
} // namespace facetry
