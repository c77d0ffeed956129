/*
 * Checks how fills and artwork respond to light, dark and tinted appearances. The first tests
 * cover resolved fills alone: colour queries, alpha replacement, and conversion from and to stored
 * fills. The next one builds small compositions and asks the layer, the group and the composition
 * separately whether they adapt. The last parses SVG text and asks whether its paints are all near
 * white. Most tests walk a table of rows, with a trace naming the row that failed.
 */
#include "SpecializationTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/ResolvedFill.h>
#include <FacetryModel/SVGArtworkColors.h>

namespace facetry {
namespace {

using namespace testing::specialization;

// The two reds differ only in alpha, so a row that changes from one to the other shows the effect
// of transparency alone.
const IconColor opaqueRed = IconColor::displayP3(1, 0, 0, 1);
const IconColor clearRed = IconColor::displayP3(1, 0, 0, 0);
const IconFill::Orientation sideways = IconFill::Orientation::leftToRight();

// Lightness does not depend on alpha here: clear red still counts 0.5. With black at 0, the
// gradient of red and black averages (0.5 + 0) / 2 = 0.25.
TEST(ResolvedFillTest, ColourTests) {
    struct Case {
        const char* name;
        ResolvedFill fill;
        bool fullyTransparent;
        bool onlyDark;
        double averageLightness;
    };
    // Some rows sit on a boundary. The 0.15 gray is exactly at the dark limit and must still count
    // as dark, with an average of (0.15 + 0) / 2 = 0.075. The alpha of -0.0 must count as clear,
    // and one opaque stop is enough to make a gradient not fully transparent.
    const Case cases[] = {
        {"opaque red", ResolvedFill::solid(opaqueRed), false, false, 0.5},
        {"clear red", ResolvedFill::solid(clearRed), true, false, 0.5},
        {"negative zero alpha", ResolvedFill::solid(IconColor::extendedGray(1, -0.0)), true, false, 1},
        {"one clear and one opaque stop", ResolvedFill::linearGradient(clearRed, IconColor::black(), sideways), false,
         false, 0.25},
        {"two clear stops", ResolvedFill::linearGradient(clearRed, IconColor::clear(), sideways), true, false, 0.25},
        {"automatic gradient judged by its one colour",
         ResolvedFill::automaticGradient(IconColor::displayP3(0.1, 0.1, 0.1, 0), sideways), true, true, 0.1},
        {"dark gray stops",
         ResolvedFill::linearGradient(IconColor::displayP3(0.15, 0.15, 0.15, 1), IconColor::black(), sideways), false,
         true, 0.075},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fill.isFullyTransparent(), c.fullyTransparent);
        EXPECT_EQ(c.fill.hasOnlyDarkColors(), c.onlyDark);
        // The tolerance absorbs rounding in the lightness computation.
        EXPECT_NEAR(c.fill.averageLightness(), c.averageLightness, 1e-3);
    }
}

TEST(ResolvedFillTest, AlphaReplacementKeepsShapeAndColours) {
    const auto gradient = ResolvedFill::linearGradient(opaqueRed, IconColor::white(), sideways).withAlpha(0.25);
    // Both stops must take the new alpha. If only the first changed, the second would still be
    // opaque white and the comparison would fail.
    EXPECT_EQ(gradient, ResolvedFill::linearGradient(IconColor::displayP3(1, 0, 0, 0.25),
                                                     IconColor::extendedGray(1, 0.25), sideways));
    EXPECT_EQ(ResolvedFill::automaticGradient(opaqueRed, sideways).withAlpha(0.5),
              ResolvedFill::automaticGradient(IconColor::displayP3(1, 0, 0, 0.5), sideways));
}

TEST(ResolvedFillTest, FillsResolvePerAppearanceAndBack) {
    const auto& lightStops = Fill::systemLightChicletGradientStops();
    const auto& darkStops = Fill::systemDarkChicletGradientStops();
    const auto& monoStops = Fill::systemMonoChicletGradientStops();
    // A default-constructed orientation is expected to equal defaultOrientation(), which of() uses
    // for the gradients it supplies itself.
    const IconFill::Orientation standard;
    struct Case {
        Fill fill;
        Appearance appearance;
        ResolvedFill expected;
    };
    // The base appearance must give the light stops. The systemDark row uses a light appearance to
    // show that this kind ignores it, and the last two rows show that colours and orientation
    // chosen by the user pass through unchanged.
    const Case cases[] = {
        {Fill::automatic(), A::base,
         ResolvedFill::linearGradient(lightStops.primaryColor, lightStops.secondaryColor, standard)},
        {Fill::none(), A::dark,
         ResolvedFill::linearGradient(darkStops.primaryColor, darkStops.secondaryColor, standard)},
        {Fill::automatic(), A::tinted,
         ResolvedFill::linearGradient(monoStops.primaryColor, monoStops.secondaryColor, standard)},
        {Fill::systemDark(), A::light,
         ResolvedFill::linearGradient(darkStops.primaryColor, darkStops.secondaryColor, standard)},
        {Fill::solid(opaqueRed), A::dark, ResolvedFill::solid(opaqueRed)},
        {Fill::automaticGradient(opaqueRed, sideways), A::dark, ResolvedFill::automaticGradient(opaqueRed, sideways)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill.description());
        EXPECT_EQ(ResolvedFill::of(c.fill, c.appearance), c.expected);
    }
    // Only kinds that survive the trip are checked here. A resolved automatic fill would come back
    // as a linear gradient.
    EXPECT_EQ(ResolvedFill::solid(opaqueRed).fill(), Fill::solid(opaqueRed));
    EXPECT_EQ(ResolvedFill::automaticGradient(opaqueRed, sideways).fill(),
              Fill::automaticGradient(opaqueRed, sideways));
}

// Each row edits a default composition, then states the expected answer for layer, group and
// background in that order. A change to one member must leave the other two answers alone: a solid
// dark fill on the layer turns off the layer only.
TEST(AppearanceAdaptationTest, MembersAdaptWhenEveryCheckedPropertyDoes) {
    const Fill solid = Fill::solid(opaqueRed);
    struct Case {
        const char* name;
        std::function<void(IconComposition&, Group&, Layer&)> setUp;
        SpecializationSlot rendered;
        bool layer, group, background;
    };
    // An entry authored for dark does not settle the answer by itself. The multiply blend mode
    // turns the group off, while an automatic fill authored for dark still lets the background
    // adapt. In light all three answers are false even with nothing edited.
    const Case cases[] = {
        {"defaults in dark", [](IconComposition&, Group&, Layer&) {}, slot(I::Pocketa, A::dark), true, true, true},
        // The automatic fill adapts, but blend mode and opacity do not in light.
        {"defaults in light", [](IconComposition&, Group&, Layer&) {}, slot(I::Pocketa, A::light), false, false, false},
        {"solid layer in light",
         [&](IconComposition&, Group&, Layer& l) { l.setFill(SpecializableProperty<Fill>(solid)); },
         slot(I::Pocketa, A::light), false, false, false},
        {"solid dark entry",
         [&](IconComposition&, Group&, Layer& l) {
             l.setFill(SpecializableProperty<Fill>({{slot(I::Pocketa, A::dark), solid}}, solid));
         },
         slot(I::Pocketa, A::dark), false, true, true},
        {"none fill never adapts",
         [](IconComposition&, Group&, Layer& l) { l.setFill(SpecializableProperty<Fill>(Fill::none())); },
         slot(I::Pocketa, A::dark), false, true, true},
        {"group blend mode authored for dark",
         [](IconComposition&, Group& g, Layer&) {
             g.setBlendMode(
                 SpecializableProperty<IconBlendMode>({{SpecializationSlot::dark(), IconBlendMode::multiply}},
                                                      IconBlendMode::normal));
         },
         slot(I::Deskara, A::dark), true, false, true},
        {"automatic background authored for dark",
         [](IconComposition& c, Group&, Layer&) {
             c.setFill(
                 SpecializableProperty<Fill>({{SpecializationSlot::dark(), Fill::automatic()}}, Fill::automatic()));
         },
         slot(I::Deskara, A::dark), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new composition for each row keeps one row's edits from reaching the next.
        auto composition = testing::makeComposition({1});
        auto group = composition->groups()[0];
        auto layer = group->layers()[0];
        // The edits must come before the queries below, which read the finished state.
        c.setUp(*composition, *group, *layer);
        EXPECT_EQ(layer->shouldAutoAdaptAppearance(c.rendered), c.layer);
        EXPECT_EQ(group->shouldAutoAdaptAppearance(c.rendered), c.group);
        EXPECT_EQ(composition->shouldAutoAdaptAppearance(c.rendered), c.background);
    }
}

// A single darker paint makes the answer false, whether it is a stroke, a fill inherited from a
// group or a shape's own fill. Artwork with nothing painted answers true, as there is no colour to
// object to.
TEST(SVGArtworkColorsTest, NearWhiteArtwork) {
    struct Case {
        const char* name;
        const char* svg;
        bool nearWhite;
    };
    // The first row needs the svg delimiter because its text contains a closing parenthesis
    // followed by a quote, in url(#g)", which would end a plain raw string early. The greys
    // bracket the limit: #e6e6e6 is 230/255, about 0.902, and passes, while #d0d0d0 is 208/255,
    // about 0.816, and does not.
    const Case cases[] = {
        {"white fill, light gradient stroke",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg"><linearGradient id="g"><stop stop-color="#fff"/>)svg"
         R"svg(<stop offset="1" stop-color="#e6e6e6"/></linearGradient><rect width="4" height="4" fill="white" stroke="url(#g)"/></svg>)svg",
         true},
        {"one black stroke",
         R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4" fill="white"/>)"
         R"(<rect width="2" height="2" fill="white" stroke="black"/></svg>)",
         false},
        {"a light grey fill below the threshold",
         R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4" fill="#d0d0d0"/></svg>)", false},
        {"an inherited dark fill",
         R"(<svg xmlns="http://www.w3.org/2000/svg"><g fill="navy"><rect width="4" height="4"/></g></svg>)", false},
        {"no paint on shapes",
         R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4" fill="none"/></svg>)", true},
        {"no shapes", R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AssetFile asset(bytes(c.svg));
        const auto document = parsedSVGDocument(asset, AssetFile::ResolutionContext::unqualifiedFileName("art.svg"));
        // This has to be an ASSERT, since the next line uses the document. A failure ends the
        // whole test, so later rows are not run.
        ASSERT_TRUE(document);
        EXPECT_EQ(svgDocumentHasOnlyNearWhiteColors(document.get()), c.nearWhite);
    }
    // The file name matters as well as the bytes: an svg element under a .png name is expected to
    // give no document.
    EXPECT_FALSE(
        parsedSVGDocument(AssetFile(bytes("<svg/>")), AssetFile::ResolutionContext::unqualifiedFileName("art.png")));
}

} // namespace
} // namespace facetry
