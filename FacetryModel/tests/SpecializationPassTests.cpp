/*
 * Runs the passes that rewrite a composition's specialised properties in place, and the visitor
 * that searches them for an idiom or appearance. A pass test builds a small composition, sets
 * entries on it, runs the pass and compares the resulting entries with a literal list. The lists
 * are ordered, so a misplaced entry fails just as a wrong fill does. Where two passes are
 * combined, none fills are promoted first and abstract idioms made concrete second.
 */
#include "SpecializationTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/HasSlotComponentVisitor.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {
namespace {

using namespace testing::specialization;

const Fill red = Fill::solid(IconColor::sRGB(1, 0, 0, 1));
const Fill green = Fill::solid(IconColor::sRGB(0, 1, 0, 1));
const Fill white = Fill::solid(IconColor::sRGB(1, 1, 1, 1));

// The default matters as well as the entries: a pass that resolves an uncovered slot may write it
// out, as the white entries expected by the promotion test show.
SpecializableProperty<Fill> fillProperty(FillEntries entries, Fill defaultValue = white) {
    SpecializableProperty<Fill> property(defaultValue);
    for (auto& entry : entries) property.add(entry);
    return property;
}

// One group of one layer showing `imageName`, with the given assets stored.
std::shared_ptr<IconComposition> oneLayerComposition(std::vector<std::pair<std::string, std::string>> assets = {},
                                                     std::optional<std::string> imageName = std::nullopt) {
    IconAssetStore store;
    for (const auto& [name, text] : assets) store.set(AssetName(name), AssetFile(bytes(text)));
    auto layer = Layer::make("layer");
    if (imageName) layer->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName(*imageName)));
    return IconComposition::make({Group::make("group", {layer})}, store);
}

// Hands back the composition's own layer, not a copy, so fills set through it are what the passes
// see. The composition needs at least one group with one layer.
std::shared_ptr<Layer> onlyLayer(const IconComposition& composition) { return composition.groups()[0]->layers()[0]; }

// An entry for a concrete idiom wins over a square one even when it is less exact on appearance.
// Pocketa has no entry of its own, so its dark slot takes red from square. Deskara has green at
// base, so its dark slot becomes green, not red.
TEST(AbstractIdiomPassTest, SquareEntriesOfTheBackgroundBecomePlatformEntries) {
    auto composition = IconComposition::make();
    composition->setFill(fillProperty({{slot(I::square, A::dark), red}, {slot(I::Deskara, A::base), green}}));
    composition->makeAbstractIdiomsConcrete();
    EXPECT_EQ(composition->fill().specializations(), (FillEntries{{slot(I::Pocketa, A::dark), red},
                                                                  {slot(I::Deskara, A::base), green},
                                                                  {slot(I::Deskara, A::dark), green}}));
}

TEST(AbstractIdiomPassTest, EveryPropertyIsWrittenBackOnceEvenWhenUnchanged) {
    auto composition = testing::makeComposition({1});
    auto document = std::make_shared<testing::TestDocument>();
    // Attached once the composition is built, so the edits that built it are not counted. Skipping
    // unchanged properties in the pass would bring the count below 1 + 10 + 8 = 19.
    composition->associateWithDocument(document);
    composition->makeAbstractIdiomsConcrete();
    EXPECT_EQ(document->registrations(), 1u + 10 + 8);
}

TEST(NoneFillPromotionTest, NoneFillsArePinnedForEachAppearance) {
    const Fill none = Fill::none();
    struct Case {
        const char* name;
        FillEntries entries;
        bool thenConcretise;
        FillEntries expected;
    };
    // In the second case light and tinted resolve to the white default and are written as white,
    // but no base entry is added. Light comes first although dark was the entry supplied. The
    // third case ends with four appearances for each of two platforms, eight entries, with square
    // gone and nothing for Wristal.
    const Case cases[] = {
        {"only base none",
         {{slot(I::base, A::base), none}},
         false,
         {{slot(I::base, A::base), none},
          {slot(I::base, A::light), none},
          {slot(I::base, A::dark), none},
          {slot(I::base, A::tinted), none}}},
        {"dark none over a solid default",
         {{slot(I::base, A::dark), none}},
         false,
         {{slot(I::base, A::light), white}, {slot(I::base, A::dark), none}, {slot(I::base, A::tinted), white}}},
        {"square base none, then made concrete",
         {{slot(I::square, A::base), none}},
         true,
         {{slot(I::Pocketa, A::base), none},
          {slot(I::Pocketa, A::light), none},
          {slot(I::Pocketa, A::dark), none},
          {slot(I::Pocketa, A::tinted), none},
          {slot(I::Deskara, A::base), none},
          {slot(I::Deskara, A::light), none},
          {slot(I::Deskara, A::dark), none},
          {slot(I::Deskara, A::tinted), none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = oneLayerComposition();
        auto layer = onlyLayer(*composition);
        layer->setFill(fillProperty(c.entries));
        // Captured before the pass, which must change the layer's fill and leave the background
        // alone.
        const auto backgroundBefore = composition->fill();
        composition->promoteNoneFillsToEachAppearance();
        if (c.thenConcretise) composition->makeAbstractIdiomsConcrete();
        EXPECT_EQ(layer->fill().specializations(), c.expected);
        EXPECT_EQ(composition->fill(), backgroundBefore);
    }
}

// A match needs the very idiom or appearance in an entry, with no fallback. Square entries supply
// values to Pocketa and Deskara, yet count as neither here.
TEST(SlotComponentVisitorTest, FindsExactIdiomsAndAppearancesOnly) {
    struct Case {
        const char* name;
        std::function<void(IconComposition&)> setUp;
        bool children;
        bool pocketa, deskara, dark;
    };
    // The hidden flag sits on the last layer of the second group, so finding it shows that the
    // walk reaches the end of the tree. With children set to false the same entry goes unseen.
    const Case cases[] = {
        {"no specialisations", [](IconComposition&) {}, true, false, false, false},
        {"group opacity on Deskara dark",
         [](IconComposition& c) {
             c.groups()[0]->setOpacity(SpecializableProperty<double>({{slot(I::Deskara, A::dark), 0.5}}, 1));
         },
         true, false, true, true},
        {"square entries only",
         [](IconComposition& c) {
             c.setFill(fillProperty({{slot(I::square, A::light), red}}));
         },
         true, false, false, false},
        {"last layer's hidden flag on Pocketa",
         [](IconComposition& c) {
             c.groups()[1]->layers()[1]->setIsHidden(
                 SpecializableProperty<bool>({{slot(I::Pocketa, A::base), true}}, false));
         },
         true, true, false, false},
        {"the same without children",
         [](IconComposition& c) {
             c.groups()[1]->layers()[1]->setIsHidden(
                 SpecializableProperty<bool>({{slot(I::Pocketa, A::base), true}}, false));
         },
         false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = testing::makeComposition({1, 2});
        c.setUp(*composition);
        // Visitors keep their result in foundMatch, so each case starts with fresh ones. The
        // visitor given two idioms reports a match when either occurs.
        HasSlotComponentVisitor<Idiom> pocketa(I::Pocketa), deskara(I::Deskara);
        HasSlotComponentVisitor<Idiom> eitherSquare({I::Pocketa, I::Deskara});
        HasSlotComponentVisitor<Appearance> dark(A::dark);
        composition->enumerateProperties(pocketa, c.children);
        composition->enumerateProperties(deskara, c.children);
        composition->enumerateProperties(eitherSquare, c.children);
        composition->enumerateProperties(dark, c.children);
        EXPECT_EQ(pocketa.foundMatch, c.pocketa);
        EXPECT_EQ(deskara.foundMatch, c.deskara);
        EXPECT_EQ(eitherSquare.foundMatch, c.pocketa || c.deskara);
        EXPECT_EQ(dark.foundMatch, c.dark);
    }
}

TEST(NewCompositionTest, StartsWithAWhiteBackgroundAndTheDefaultPlatforms) {
    auto empty = IconComposition::make();
    EXPECT_EQ(empty->supportedPlatforms(), SupportedPlatforms::defaultValue());
    EXPECT_TRUE(empty->fill().specializations().empty());
    // With no entries, every slot has to fall back to the same white default.
    for (Idiom idiom : Idiom::allCases()) {
        for (Appearance appearance : Appearance::allCases()) {
            EXPECT_EQ(empty->fill().effectiveValue(slot(idiom, appearance)),
                      Fill(Fill::Kind::solid, IconColor::white(), Fill::defaultSecondaryColor(), Fill::Orientation()));
        }
    }
    EXPECT_FALSE(empty->implicitAssetMirroring());
    EXPECT_FALSE(empty->assumedSVGColorSpace());
    EXPECT_TRUE(empty->specializableLanguageIDs().empty());

    auto first = Group::make("first"), second = Group::make("second");
    auto composition = IconComposition::make({first, second});
    EXPECT_EQ(composition->groups(), (IconComposition::GroupList{first, second}));
    EXPECT_EQ(first->iconComposition(), composition);
    EXPECT_EQ(second->iconComposition(), composition);

    // Every slot of a new document shows the blue automatic gradient.
    const auto templateFill = IconComposition::templateFill();
    // The default is solid, so the gradient seen in this slot comes from an entry and would be
    // lost if the entries were dropped.
    EXPECT_EQ(templateFill.effectiveValue(slot(I::Wristal, A::dark)), Fill::automaticGradient(IconColor::systemBlue()));
    EXPECT_EQ(templateFill.defaultValue().kind, Fill::Kind::solid);
}

TEST(AutomaticFillTest, AutomaticFillsBecomeExplicitInThePlatformsSlots) {
    const Fill automatic = Fill::automatic();
    struct Case {
        const char* name;
        SpecializableProperty<Fill> background;
        SpecializableProperty<Fill> layerFill;
        Platform platform;
        FillEntries expectedBackground;
        FillEntries expectedLayer;
    };
    // Pocketa gets light, dark and tinted background entries, with tinted using the light system
    // fill, while Wristal gets light alone. A none background is treated like an automatic one. On
    // Deskara the layer's red light fill is copied to its automatic dark and tinted slots. A layer
    // whose only explicit fill is none has nothing to spread and stays as it was.
    const Case cases[] = {
        {"automatic background on Pocketa",
         SpecializableProperty<Fill>(automatic),
         SpecializableProperty<Fill>(automatic),
         Platform::Pocketa,
         {{slot(I::Pocketa, A::light), Fill::systemLight()},
          {slot(I::Pocketa, A::dark), Fill::systemDark()},
          {slot(I::Pocketa, A::tinted), Fill::systemLight()}},
         {}},
        {"none background on Wristal",
         SpecializableProperty<Fill>(Fill::none()),
         fillProperty({{slot(I::base, A::light), red}}, automatic),
         Platform::Wristal,
         {{slot(I::Wristal, A::light), Fill::systemLight()}},
         {{slot(I::base, A::light), red}}},
        {"solid background, layer with a red light fill on Deskara",
         SpecializableProperty<Fill>(green),
         fillProperty({{slot(I::base, A::light), red}}, automatic),
         Platform::Deskara,
         {},
         {{slot(I::base, A::light), red}, {slot(I::Deskara, A::dark), red}, {slot(I::Deskara, A::tinted), red}}},
        {"a none dark layer fill stays none",
         SpecializableProperty<Fill>(green),
         fillProperty({{slot(I::base, A::dark), Fill::none()}}, automatic),
         Platform::Pocketa,
         {},
         {{slot(I::base, A::dark), Fill::none()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = oneLayerComposition();
        composition->setFill(c.background);
        onlyLayer(*composition)->setFill(c.layerFill);
        composition->makeAutomaticFillsConcrete(c.platform);
        EXPECT_EQ(composition->fill().specializations(), c.expectedBackground);
        EXPECT_EQ(onlyLayer(*composition)->fill().specializations(), c.expectedLayer);
    }
}

} // namespace
} // namespace facetry
