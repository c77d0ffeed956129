/*
 * Runs the passes that turn a platform-neutral icon document into concrete values for one
 * platform, and checks what they write, what they remove and that undo brings it back. A pass
 * edits the composition in place, so the table-driven tests build a fresh one for each case, set a
 * few properties, run the pass and read the resulting entries. Layer pointers taken before a pass
 * are often read after it, which relies on layers being edited rather than replaced. The last test
 * compares snapshots around undo and redo.
 */
#include "SpecializationTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryModel/IconCompositionSnapshot.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {
namespace {

using namespace testing::specialization;

const SpecializationSlot pocketaLight = slot(I::Pocketa, A::light);
const SpecializationSlot pocketaTinted = slot(I::Pocketa, A::tinted);

const Fill orange = Fill::solid(IconColor::sRGB(1, 0.5, 0, 1));
const Fill lightBlue = Fill::solid(IconColor::sRGB(0.6, 0.8, 1, 1));
// The alpha of 0.8 shows which parts of a colour get replaced: over orange this fill must become
// (1, 0.5, 0, 0.8), with the background's colour and the layer's own alpha.
const Fill translucentWhite = Fill::solid(IconColor::sRGB(1, 1, 1, 0.8));

// The gradient ends at #e6e6e6, which is 230/255 or about 0.90, so slightly grey artwork still has
// to count as white. The last piece needs its own raw string delimiter because url(#g) is followed
// by a quote, and that pair would end a plain raw string early.
const char* const whiteSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><defs><linearGradient id="g">)"
    R"(<stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#e6e6e6"/></linearGradient></defs>)"
    R"svg(<rect width="10" height="10" fill="white" stroke="url(#g)"/></svg>)svg";
const char* const whiteAndBlackSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="white"/>)"
    R"(<circle cx="5" cy="5" r="2" fill="white" stroke="black"/></svg>)";

// Groups of layers named g0.l0...; the given assets are stored.
std::shared_ptr<IconComposition> compositionWith(const std::vector<int>& layersPerGroup,
                                                 std::vector<std::pair<std::string, std::string>> assets = {}) {
    auto composition = testing::makeComposition(layersPerGroup);
    IconAssetStore store;
    for (const auto& [name, text] : assets) store.set(AssetName(name), AssetFile(bytes(text)));
    composition->setAssetStore(store);
    return composition;
}

// Needs a first group with at least one layer, as neither index is checked. The shared pointer
// keeps the layer readable even after a pass has taken it out of its group.
std::shared_ptr<Layer> firstLayer(const IconComposition& composition) { return composition.groups()[0]->layers()[0]; }

// Both colours are read as Display P3 components, so an sRGB expectation can be held against a
// colour given in another space. The tolerance absorbs rounding that exact equality would report
// as a difference.
void expectColorNear(const IconColor& actual, const IconColor& expected) {
    const auto a = actual.displayP3Components();
    const auto e = expected.displayP3Components();
    EXPECT_NEAR(a.red, e.red, 1e-4);
    EXPECT_NEAR(a.green, e.green, 1e-4);
    EXPECT_NEAR(a.blue, e.blue, 1e-4);
    EXPECT_NEAR(a.alpha, e.alpha, 1e-4);
}

TEST(DarkBakingTest, WristalHasNoDarkAppearanceToBake) {
    auto composition = compositionWith({1});
    composition->setFill(SpecializableProperty<Fill>(Fill::automatic()));
    const auto before = snapshotOf(*composition);
    composition->bakeAutoAdaptedDarkAppearance(Platform::Wristal);
    EXPECT_EQ(snapshotOf(*composition), before);
}

TEST(DarkBakingTest, TheBackgroundIsWrittenForLightDarkAndTinted) {
    const Fill lightPlate = Fill(Fill::Kind::linearGradient, Fill::systemLightChicletGradientStops().primaryColor,
                                 Fill::systemLightChicletGradientStops().secondaryColor, Fill::Orientation());
    const Fill black = Fill::solid(IconColor::black());
    struct Case {
        const char* name;
        SpecializableProperty<Fill> background;
        FillEntries expected;
        // Whether the orange layer's fill, which starts without entries, gains some. That happens
        // only over the automatic background: an explicit dark entry or a fully transparent plate
        // leaves the layer as it was.
        bool layerFillsChange;
    };
    // This dark slot names no platform, yet Pocketa's dark value resolves to it. Black is
    // therefore expected twice: in the original entry, which stays first, and in the new Pocketa
    // dark entry.
    SpecializableProperty<Fill> blackDark(Fill::automatic());
    blackDark.setExplicitValue(black, SpecializationSlot::dark());
    const Case cases[] = {
        {"automatic everywhere",
         SpecializableProperty<Fill>(Fill::automatic()),
         {{pocketaLight, lightPlate}, {pocketaDark, Fill::systemDark()}, {pocketaTinted, lightPlate}},
         true},
        {"explicit black dark entry",
         blackDark,
         {{SpecializationSlot::dark(), black},
          {pocketaLight, lightPlate},
          {pocketaDark, black},
          {pocketaTinted, lightPlate}},
         false},
        {"transparent light fill",
         SpecializableProperty<Fill>(Fill::solid(IconColor::sRGB(1, 0, 0, 0))),
         {{pocketaLight, Fill::solid(IconColor::sRGB(1, 0, 0, 0))},
          {pocketaDark, Fill::solid(IconColor::sRGB(1, 0, 0, 0))},
          {pocketaTinted, Fill::solid(IconColor::sRGB(1, 0, 0, 0))}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({1});
        composition->setFill(c.background);
        firstLayer(*composition)->setFill(SpecializableProperty<Fill>(orange));
        composition->bakeAutoAdaptedDarkAppearance(Platform::Pocketa);
        EXPECT_EQ(composition->fill().specializations(), c.expected);
        EXPECT_EQ(!firstLayer(*composition)->fill().specializations().empty(), c.layerFillsChange);
    }
}

TEST(DarkBakingTest, NearWhiteLayersTakeTheLightBackgroundsColour) {
    struct Case {
        const char* name;
        Fill background;
        Fill expectedDark;
    };
    // The gradient's first stop, 0.3, is above the limit of 0.2, but the average (0.3 + 0.05) / 2
    // = 0.175 is below it, so the background as a whole is too dark to lend its colour.
    const Case cases[] = {
        {"over orange", orange, Fill::solid(IconColor::sRGB(1, 0.5, 0, 0.8))},
        {"over a background of lightness 0.1", Fill::solid(IconColor::displayP3(0.1, 0.1, 0.1, 1)), translucentWhite},
        {"over a background of average lightness below 0.2",
         Fill::linearGradient(IconColor::displayP3(0.3, 0.3, 0.3, 1), IconColor::displayP3(0.05, 0.05, 0.05, 1)),
         translucentWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({1});
        composition->setFill(SpecializableProperty<Fill>(c.background));
        auto layer = firstLayer(*composition);
        layer->setFill(SpecializableProperty<Fill>(translucentWhite));
        composition->bakeAutoAdaptedDarkAppearance(Platform::Pocketa);
        // An effective value would fall back to the layer's white default and hide a pass that
        // wrote nothing, so the explicit entry is read. The assertion guards the dereferences
        // below.
        const auto dark = layer->fill().explicitValue(pocketaDark);
        ASSERT_TRUE(dark);
        EXPECT_EQ(dark->kind, c.expectedDark.kind);
        expectColorNear(dark->primaryColor, c.expectedDark.primaryColor);
    }
}

TEST(DarkBakingTest, AutomaticLayersOverALightBackgroundFollowTheirArtwork) {
    struct Case {
        const char* name;
        std::string assetName;
        std::string contents;
        Fill expectedDark;
    };
    // The test does not set the layer's fill, so the stored artwork decides the result. White
    // artwork takes over the whole background fill. A single dark stroke, or contents that are no
    // SVG, leads to an explicit none for dark rather than to a missing entry.
    const Case cases[] = {
        {"all-white artwork takes the background", "art.svg", whiteSVG, lightBlue},
        {"artwork with a dark stroke", "art.svg", whiteAndBlackSVG, Fill::none()},
        {"a bitmap", "art.png", "not an svg", Fill::none()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({1}, {{c.assetName, c.contents}});
        composition->setFill(SpecializableProperty<Fill>(lightBlue));
        auto layer = firstLayer(*composition);
        layer->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName(c.assetName)));
        composition->bakeAutoAdaptedDarkAppearance(Platform::Pocketa);
        EXPECT_EQ(layer->fill().explicitValue(pocketaDark), c.expectedDark);
    }
}

// The orange background would recolour a near-white layer, as an earlier test shows. Getting the
// layer's own fill back means that something in the set-up held the adaptation off.
TEST(DarkBakingTest, LayersThatDoNotAdaptKeepTheirRecordedDarkFill) {
    struct Case {
        const char* name;
        std::function<void(Group&, Layer&)> setUp;
        Fill expectedDark;
    };
    const Fill red = Fill::solid(IconColor::sRGB(1, 0, 0, 1));
    const Case cases[] = {
        {"group opacity authored for dark",
         [](Group& g, Layer& l) {
             // Entries come first and the default last: opacity is 1 in general and 0.5 in dark.
             // The dark value on the group is enough to stop its layer from adapting.
             g.setOpacity(SpecializableProperty<double>({{SpecializationSlot::dark(), 0.5}}, 1));
             l.setFill(SpecializableProperty<Fill>(translucentWhite));
         },
         translucentWhite},
        {"a none dark fill never adapts",
         [](Group&, Layer& l) {
             l.setFill(SpecializableProperty<Fill>({{SpecializationSlot::dark(), Fill::none()}}, translucentWhite));
         },
         Fill::none()},
        {"an automatic dark fill records the light fill",
         [&](Group& g, Layer& l) {
             g.setBlendMode(
                 SpecializableProperty<IconBlendMode>({{SpecializationSlot::dark(), IconBlendMode::multiply}},
                                                      IconBlendMode::normal));
             // Automatic is not copied as it stands. The pass records the concrete light fill,
             // red, so the dark slot no longer has to be worked out.
             l.setFill(SpecializableProperty<Fill>({{SpecializationSlot::dark(), Fill::automatic()}}, red));
         },
         red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({1});
        composition->setFill(SpecializableProperty<Fill>(orange));
        auto layer = firstLayer(*composition);
        c.setUp(*composition->groups()[0], *layer);
        composition->bakeAutoAdaptedDarkAppearance(Platform::Pocketa);
        EXPECT_EQ(layer->fill().explicitValue(pocketaDark), c.expectedDark);
    }
}

// Every slot of every property of the document, in visiting order.
struct SlotLister : GenericIconCompositionPropertyVisitor<SlotLister> {
    // The open parameters let one template receive properties of different members and value
    // types. A property without entries still adds an empty list, so the number of lists equals
    // the number of visits.
    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value, const PropertyAccessor<M, T>&,
                       CopyablePropertyType) {
        std::vector<SpecializationSlot> slots;
        for (const auto& entry : value.specializations()) slots.push_back(entry.slot);
        lists.push_back(slots);
    }
    std::vector<std::vector<SpecializationSlot>> lists;
};

TEST(FullSpecializationTest, WristalKeepsOnlyTheBaseAndItsLightSlot) {
    auto composition = compositionWith({2});
    composition->setFill(SpecializableProperty<Fill>(Fill::automatic()));
    auto layer = firstLayer(*composition);
    layer->setOpacity(SpecializableProperty<double>(
        {{slot(I::square, A::base), 0.5}, {slot(I::Pocketa, A::dark), 0.2}, {slot(I::Deskara, A::tinted), 0.3}}, 1));
    // This entry names the right platform but an appearance Wristal does not have, so it must go,
    // just like the opacity entries above for the square idiom and the other platforms.
    composition->groups()[0]->setBlendMode(
        SpecializableProperty<IconBlendMode>({{slot(I::Wristal, A::dark), IconBlendMode::multiply}},
                                             IconBlendMode::normal));

    composition->fullySpecialize(Platform::Wristal);
    SlotLister lister;
    composition->enumerateProperties(lister, true);
    // One fill for the icon, ten properties for the group and eight for each of the two layers
    // make 27. If a level were skipped, the loop below would pass on a shorter list, so the count
    // is asserted first.
    ASSERT_EQ(lister.lists.size(), 1u + 10 + 2 * 8);
    for (const auto& slots : lister.lists) {
        // Properties the test did not set need both entries as well. A default is not an entry by
        // itself, so the pass has to write the base slot explicitly.
        EXPECT_EQ(slots, (std::vector<SpecializationSlot>{SpecializationSlot::base(), slot(I::Wristal, A::light)}));
    }
    EXPECT_EQ(composition->fill().explicitValue(slot(I::Wristal, A::light)), Fill::systemLight());
    EXPECT_EQ(composition->supportedPlatforms(), SupportedPlatforms::only(Platform::Wristal));
}

TEST(FullSpecializationTest, LayersThatCannotBeSeenGoWithTheGroupsTheyEmpty) {
    const auto off = [](bool glass) { return SpecializableProperty<bool>(glass); };
    struct Case {
        const char* name;
        std::function<void(IconComposition&)> setUp;
        std::vector<std::string> groupsLeft;
        // Read from the group that is first after the pass, which is g1 once g0 has been emptied.
        std::vector<std::string> layersOfFirstGroup;
    };
    // Zero opacity alone does not remove a layer: it stays while its glass is on, which is the
    // default, and goes when glass is off too. A group goes when it is hidden, when its last layer
    // is removed or when it had none to begin with.
    const Case cases[] = {
        {"nothing hidden", [](IconComposition&) {}, {"g0", "g1"}, {"g0.l0", "g0.l1"}},
        {"transparent layer without glass",
         [&](IconComposition& c) {
             c.groups()[0]->layers()[0]->setOpacity(SpecializableProperty<double>(0));
             c.groups()[0]->layers()[0]->setIsGlass(off(false));
         },
         {"g0", "g1"},
         {"g0.l1"}},
        {"transparent layer with glass",
         [](IconComposition& c) { c.groups()[0]->layers()[0]->setOpacity(SpecializableProperty<double>(0)); },
         {"g0", "g1"},
         {"g0.l0", "g0.l1"}},
        {"every layer of a group hidden",
         [](IconComposition& c) {
             for (const auto& layer : c.groups()[0]->layers()) layer->setIsHidden(SpecializableProperty<bool>(true));
         },
         {"g1"},
         {"g1.l0"}},
        {"hidden group",
         [](IconComposition& c) { c.groups()[1]->setIsHidden(SpecializableProperty<bool>(true)); },
         {"g0"},
         {"g0.l0", "g0.l1"}},
        {"a group with no layers",
         [](IconComposition& c) { c.appendGroup(Group::make("empty")); },
         {"g0", "g1"},
         {"g0.l0", "g0.l1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({2, 1});
        c.setUp(*composition);
        composition->fullySpecialize(Platform::Pocketa);
        EXPECT_EQ(testing::groupNames(*composition), c.groupsLeft);
        EXPECT_EQ(testing::layerNames(*composition->groups()[0]), c.layersOfFirstGroup);
    }
}

TEST(FullSpecializationTest, ALayerHiddenInOneAppearanceLosesItsGlassThere) {
    auto composition = compositionWith({1});
    auto layer = firstLayer(*composition);
    layer->setIsHidden(SpecializableProperty<bool>({{SpecializationSlot::dark(), true}}, false));
    composition->fullySpecialize(Platform::Pocketa);
    ASSERT_EQ(composition->groups().size(), 1u);
    // The layer is visible in light and tinted, so it has to stay, and its glass turns false for
    // dark alone. The entries are compared in this order.
    EXPECT_EQ(layer->isGlass().specializations(),
              (std::vector<SpecializableProperty<bool>::Specialization>{{SpecializationSlot::base(), true},
                                                                        {pocketaLight, true},
                                                                        {pocketaDark, false},
                                                                        {pocketaTinted, true}}));
}

TEST(FullSpecializationTest, AssetsShownMirroredAndUnmirroredAreSplit) {
    const SpecializableProperty<IconAssetMirroring> mirroredInDark({{SpecializationSlot::dark(),
                                                                     IconAssetMirroring{true}}},
                                                                   IconAssetMirroring{});
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> assets;
        std::string imageName;
        SpecializableProperty<IconAssetMirroring> mirroring;
        std::optional<std::string> darkImage;
        AssetNameSet referenced;
        AssetNameSet mirrorable;
    };
    // A clone is made only when an image is shown both ways. Its name puts .mirrorable before the
    // extension, and if that is taken a number follows, as in badge.mirrorable 2.svg. An image
    // mirrored everywhere needs no copy, so its original name is the mirrorable one. A name the
    // store lacks stays on the layer but appears in neither result.
    const Case cases[] = {
        {"mirrored in dark only",
         {{"badge.svg", whiteSVG}},
         "badge.svg",
         mirroredInDark,
         "badge.mirrorable.svg",
         {AssetName("badge.svg"), AssetName("badge.mirrorable.svg")},
         {AssetName("badge.mirrorable.svg")}},
        {"the clone's name is taken",
         {{"badge.svg", whiteSVG}, {"badge.mirrorable.svg", whiteAndBlackSVG}},
         "badge.svg",
         mirroredInDark,
         "badge.mirrorable 2.svg",
         {AssetName("badge.svg"), AssetName("badge.mirrorable 2.svg")},
         {AssetName("badge.mirrorable 2.svg")}},
        {"mirrored everywhere",
         {{"badge.svg", whiteSVG}},
         "badge.svg",
         SpecializableProperty<IconAssetMirroring>(IconAssetMirroring{true}),
         "badge.svg",
         {AssetName("badge.svg")},
         {AssetName("badge.svg")}},
        {"a name the store lacks", {}, "missing.svg", mirroredInDark, "missing.svg", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = compositionWith({1}, c.assets);
        auto layer = firstLayer(*composition);
        layer->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName(c.imageName)));
        layer->setAssetMirroring(c.mirroring);
        const auto results = composition->fullySpecialize(Platform::Pocketa);
        EXPECT_EQ(results.referencedAssetNames, c.referenced);
        EXPECT_EQ(results.mirrorableAssetNames, c.mirrorable);
        EXPECT_EQ(layer->imageName().effectiveValue(pocketaLight), AssetName(c.imageName));
        EXPECT_EQ(layer->imageName().effectiveValue(pocketaDark), AssetName(*c.darkImage));
        for (const auto& name : c.referenced) {
            const auto stored = composition->assetStore()[name];
            ASSERT_TRUE(stored) << name.fileName;
            if (!c.assets.empty()) {
                // The clone must hold the same bytes as badge.svg, the first asset listed. In the
                // taken-name case this also shows that the existing file's different contents were
                // not picked up.
                EXPECT_EQ(stored->baseVariant()->data(), bytes(c.assets.front().second));
            }
        }
    }
}

TEST(FullSpecializationTest, CompactNamedAssetsKeepsOrderAndRepeats) {
    auto composition = compositionWith({}, {{"a.png", "a"}});
    // Three names go in and two assets come out: the missing one is dropped without an error, and
    // the repeated one is not merged.
    const auto named =
        composition->compactNamedAssets({AssetName("a.png"), AssetName("missing.png"), AssetName("a.png")});
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, AssetName("a.png"));
    EXPECT_EQ(named[1].name, AssetName("a.png"));
}

// A document that every pass changes: square entries, none fills, automatic
// fills, near-white artwork, a hidden layer and a mirrored asset.
std::shared_ptr<IconComposition> richComposition() {
    auto composition = compositionWith({2, 1}, {{"badge.svg", whiteSVG}});
    composition->setFill(SpecializableProperty<Fill>({{slot(I::square, A::dark), orange}}, lightBlue));
    auto layers = composition->flattenedLayers();
    layers[0]->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName("badge.svg")));
    // Mirroring in dark only makes full specialisation add a cloned asset, so the asset store
    // changes and undo has to restore it too.
    layers[0]->setAssetMirroring(
        SpecializableProperty<IconAssetMirroring>({{SpecializationSlot::dark(), IconAssetMirroring{true}}},
                                                  IconAssetMirroring{}));
    layers[1]->setFill(SpecializableProperty<Fill>({{slot(I::square, A::base), Fill::none()}}, translucentWhite));
    // Full specialisation removes a hidden layer, so undo must put the same object back, not just
    // its values.
    layers[2]->setIsHidden(SpecializableProperty<bool>(true));
    layers[2]->setFill(SpecializableProperty<Fill>({{slot(I::base, A::light), orange}}, Fill::automatic()));
    return composition;
}

TEST(SpecializationUndoTest, OneUndoRestoresTheDocumentBeforeEachPass) {
    struct Case {
        const char* name;
        std::function<void(IconComposition&)> pass;
    };
    const Case cases[] = {
        {"abstract idioms", [](IconComposition& c) { c.makeAbstractIdiomsConcrete(); }},
        {"none fills", [](IconComposition& c) { c.promoteNoneFillsToEachAppearance(); }},
        {"dark baking", [](IconComposition& c) { c.bakeAutoAdaptedDarkAppearance(Platform::Deskara); }},
        {"automatic fills", [](IconComposition& c) { c.makeAutomaticFillsConcrete(Platform::Pocketa); }},
        {"full specialisation", [](IconComposition& c) { c.fullySpecialize(Platform::Pocketa); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto composition = richComposition();
        auto document = std::make_shared<testing::TestDocument>();
        // Associated after the set-up, so the history holds nothing but the pass, and before the
        // pass, so that its edits are registered for undo.
        composition->associateWithDocument(document);
        const auto layersBefore = composition->flattenedLayers();
        const auto before = snapshotOf(*composition);
        const auto storeBefore = composition->assetStore();

        // The step groups all edits of the pass, which is why a single undo is expected to revert
        // them together.
        document->step([&] { c.pass(*composition); });
        const auto after = snapshotOf(*composition);
        // Without this check, a pass that did nothing would satisfy the undo and redo comparisons.
        EXPECT_FALSE(after == before) << "the pass changes the document";

        document->undo();
        EXPECT_EQ(snapshotOf(*composition), before);
        EXPECT_EQ(composition->assetStore(), storeBefore);
        EXPECT_EQ(composition->flattenedLayers(), layersBefore) << "the very same layers are back";
        document->redo();
        EXPECT_EQ(snapshotOf(*composition), after);
    }
}

} // namespace
} // namespace facetry
