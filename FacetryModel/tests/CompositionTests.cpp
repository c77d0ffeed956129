/*
 * Exercises an icon composition as a tree of groups and layers whose members point back to their
 * parents. Most tests build a small tree, change it through its setters and list operations, and
 * then check both the values and the links in either direction. Change counters watch single keys
 * to tell announced changes from silent ones, and a test document records undo registrations.
 * Further tests cover image names and their references, languages, the manifest text and its copy
 * on the pasteboard. Broken preconditions are expected to end the process.
 */
#include "CompositionTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <DKFoundation/DKPasteboard.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {
namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

// Values are read through defaultValue() because a new member stores no specialisations. The
// checks keep "nothing set" apart from "set to the default", which matters to code that looks at
// specialisations only.
TEST(CompositionTest, NewCompositionHasTheInitialState) {
    auto composition = IconComposition::make();
    EXPECT_TRUE(composition->groups().empty());
    EXPECT_EQ(composition->supportedPlatforms(), SupportedPlatforms::defaultValue());
    EXPECT_TRUE(composition->fill().specializations().empty());
    EXPECT_EQ(composition->fill().defaultValue().kind, IconFill::Kind::solid);
    EXPECT_EQ(composition->fill().defaultValue().primaryColor, IconColor::white());
    EXPECT_TRUE(composition->assetStore().assets.empty());
    EXPECT_TRUE(composition->specializableLanguageIDs().empty());
    EXPECT_EQ(composition->assumedSVGColorSpace(), std::nullopt);
    EXPECT_FALSE(composition->implicitAssetMirroring());

    // A group made without arguments has no composition, so its initial values must not depend on
    // one.
    auto group = Group::make();
    EXPECT_EQ(group->lighting().defaultValue(), IconLighting::individual);
    EXPECT_EQ(group->blurMaterial().defaultValue(), IconBlurMaterial::initial());
    EXPECT_EQ(group->shadow().defaultValue(), IconShadow::initial());
    EXPECT_EQ(group->translucency().defaultValue(), IconTranslucency::initial());
    EXPECT_TRUE(group->specular().defaultValue());
    EXPECT_EQ(group->opacity().defaultValue(), 1.0);

    auto layer = Layer::make();
    // A layer's fill starts as automatic, unlike the composition's, which starts as solid white.
    EXPECT_EQ(layer->fill().defaultValue(), IconFill::automatic());
    EXPECT_TRUE(layer->isGlass().defaultValue());
    EXPECT_EQ(layer->imageName().defaultValue(), std::nullopt);
    EXPECT_EQ(layer->assetMirroring().defaultValue().mirrorable, std::nullopt);
}

TEST(CompositionTest, SpecialisedPropertiesResolvePerSlot) {
    auto layer = Layer::make("logo");
    auto group = Group::make("front", {layer});
    auto composition = IconComposition::make({group});

    // Four values compete for the layer's opacity: one for the base slot, one for an idiom alone,
    // one for an appearance alone and one for an exact pair.
    layer->modifyOpacity([](auto& opacity) {
        opacity.setExplicitValue(0.9, SpecializationSlot::base());
        opacity.setExplicitValue(0.5, {Idiom::square, Appearance::base});
        opacity.setExplicitValue(0.2, {Idiom::base, Appearance::dark});
        opacity.setExplicitValue(0.1, {Idiom::Deskara, Appearance::dark});
    });
    // Set for an appearance without an idiom, so it has to apply to tinted slots of every idiom
    // tried below.
    group->modifyBlendMode(
        [](auto& mode) { mode.setExplicitValue(IconBlendMode::screen, SpecializationSlot::tinted()); });
    composition->modifyFill([](auto& fill) {
        fill.setExplicitValue(IconFill::solid(IconColor::black()), {Idiom::Wristal, Appearance::base});
    });

    struct Case {
        SpecializationSlot slot;
        double opacity;
        IconBlendMode blendMode;
        bool blackFill;
    };
    // An exact slot wins, then the idiom, then the appearance, then the base. Pocketa dark matches
    // both the square entry, 0.5, and the dark entry, 0.2, and takes 0.5. Wristal is not covered
    // by square, so its dark slot takes 0.2, and its tinted slot falls back to the base value 0.9.
    const Case cases[] = {
        {SpecializationSlot::base(), 0.9, IconBlendMode::normal, false},
        {{Idiom::Pocketa, Appearance::light}, 0.5, IconBlendMode::normal, false},
        {{Idiom::Pocketa, Appearance::dark}, 0.5, IconBlendMode::normal, false},
        {{Idiom::Deskara, Appearance::dark}, 0.1, IconBlendMode::normal, false},
        {{Idiom::Wristal, Appearance::dark}, 0.2, IconBlendMode::normal, true},
        {{Idiom::Wristal, Appearance::tinted}, 0.9, IconBlendMode::screen, true},
        {{Idiom::Deskara, Appearance::tinted}, 0.5, IconBlendMode::screen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot.description());
        EXPECT_EQ(layer->opacity().effectiveValue(c.slot), c.opacity);
        EXPECT_EQ(group->blendMode().effectiveValue(c.slot), c.blendMode);
        // The fill is reduced to black or not, since the only other value it can resolve to here
        // is the white default.
        EXPECT_EQ(composition->fill().effectiveValue(c.slot).primaryColor == IconColor::black(), c.blackFill);
    }
}

TEST(CompositionTest, GroupListOperations) {
    auto composition = testing::makeComposition({1, 2});
    auto extra = Group::make("x");
    // An index equal to the number of groups is allowed and appends; with two groups present, that
    // is index 2.
    composition->insertGroup(extra, composition->groups().size());
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g0", "g1", "x"}));
    composition->prependGroup(Group::make("p"));
    // The list goes in as one run starting at index 1, so a and b keep their order and follow p.
    composition->insertGroups({Group::make("a"), Group::make("b")}, 1);
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"p", "a", "b", "g0", "g1", "x"}));
    // Inserting a group also sets its back reference, which the group list alone would not show.
    EXPECT_EQ(extra->iconComposition(), composition);

    std::vector<std::string> flattened;
    for (const auto& layer : composition->flattenedLayers()) flattened.push_back(layer->inspectedName());
    // Layers follow the order of their groups, and groups without layers, such as p, a, b and x,
    // add nothing. The back-to-front list starts with the last of them, g1.l1.
    EXPECT_EQ(flattened, (std::vector<std::string>{"g0.l0", "g1.l0", "g1.l1"}));
    EXPECT_EQ(composition->deprecatedFlattenedLayersBackToFront().front()->inspectedName(), "g1.l1");

    // After the insertions the order is p, a, b, g0, g1, x, so index 4 is g1 and its second layer
    // is g1.l1.
    auto second = composition->groups()[4]->layers()[1];
    EXPECT_EQ(second->positionInGroup(), std::optional<size_t>(1));
    EXPECT_EQ(Layer::make()->positionInGroup(), std::nullopt);
    EXPECT_EQ(second->iconComposition(), composition);

    // An identical list is stored silently; a reordered one is announced.
    testing::ChangeCounter changes(composition, IconComposition::groupsKey);
    composition->groupsLenseForUndo().setValue(composition->groups());
    EXPECT_EQ(changes.count, 0);
    auto groups = composition->groups();
    // The members stay the same and only their order changes, so comparing the lists as sets would
    // miss this edit.
    std::swap(groups[0], groups[1]);
    composition->groupsLenseForUndo().setValue(groups);
    EXPECT_EQ(changes.count, 1);

    composition->setGroups({});
    EXPECT_TRUE(composition->groups().empty());
    // Emptying the list must also clear the back reference of each removed group. The test still
    // holds extra, so the group itself lives on and can be asked.
    EXPECT_EQ(extra->iconComposition(), nullptr);
}

TEST(CompositionTest, ObservationOfBackReferencesAndNames) {
    auto layer = Layer::make();
    auto group = Group::make();
    testing::ChangeCounter layerGroup(layer, Layer::groupKey);
    testing::ChangeCounter groupLayers(group, Group::layersKey);
    // One call changes both ends of the link: the group's list of layers and the layer's reference
    // to its group. Each end announces its own key once.
    group->appendLayer(layer);
    EXPECT_EQ(layerGroup.count, 1);
    EXPECT_EQ(groupLayers.count, 1);
    layer->setGroup(group);
    EXPECT_EQ(layerGroup.count, 1) << "the same group is stored silently";

    EXPECT_EQ(group->inspectedName(), "Group");
    EXPECT_EQ(layer->inspectedName(), "Layer");
    // An empty name counts as a name and is shown as such, whereas no name at all shows the
    // placeholder "Group".
    group->setName(std::string());
    EXPECT_EQ(group->inspectedName(), "");
    // The inspector's setter treats empty text differently from setName(): it removes the name, so
    // the optional ends up without a value.
    group->setInspectedName("");
    EXPECT_EQ(group->name(), std::nullopt);
    layer->setInspectedName("Mark");
    EXPECT_EQ(layer->name(), std::optional<std::string>("Mark"));

    // Only the start of the text is compared, because the id is an address that changes from run
    // to run. With the name removed, the placeholder appears here too.
    EXPECT_TRUE(group->description().starts_with("<group name=\"Group\" id=\"0x"));
    // The layer has a parent, so its description also carries a reference to the containing group.
    EXPECT_NE(layer->description().find("\" in=\"0x"), std::string::npos);
}

TEST(CompositionTest, MembersAreEqualOnlyToThemselves) {
    // Both trees have the same shape and the same names, so a comparison by content would wrongly
    // call them equal.
    auto a = testing::makeComposition({1});
    auto b = testing::makeComposition({1});
    EXPECT_TRUE(*a == *a);
    EXPECT_FALSE(*a == *b);
    auto group = a->groups()[0];
    auto layer = group->layers()[0];
    EXPECT_EQ(group->asSelectableIconMember(), SelectableIconMember::group(group));
    // Two wrappers made separately around one group compare equal and so must hash alike, or a set
    // of selected members could hold the group twice.
    EXPECT_EQ(std::hash<SelectableIconMember>()(group->asSelectableIconMember()),
              std::hash<SelectableIconMember>()(SelectableIconMember::group(group)));
    EXPECT_FALSE(a->asSelectableIconMember() == b->asSelectableIconMember());
    EXPECT_EQ(layer->asSelectableIconMember().kind(), SelectableIconMember::Kind::layer);
    EXPECT_EQ(layer->asSelectableIconMember().layer(), layer);
    // Asking the wrapper for a kind it does not hold gives null and does not stop the process.
    EXPECT_EQ(layer->asSelectableIconMember().group(), nullptr);
    // The cast to the base class makes both sides pointers of the same type, so what is compared
    // is the identity of the object.
    EXPECT_EQ(a->asSelectableIconMember().facetryDocumentMember().get(), static_cast<FacetryDocumentMember*>(a.get()));
}

using CompositionDeathTest = ::testing::Test;

// Each statement runs in a child process, so its broken state cannot reach the other tests. The
// alias of the plain test class gives the suite a name ending in DeathTest, and GoogleTest runs
// such suites first.
TEST_F(CompositionDeathTest, BrokenPreconditionsStopTheProcess) {
    // An empty composition accepts index 0 only; index 1 would leave a gap.
    EXPECT_DEATH(IconComposition::make()->insertGroup(Group::make(), 1), "Index out of range");
    EXPECT_DEATH(
        {
            auto composition = testing::makeComposition({0});
            composition->removeGroup(Group::make());
        },
        "Unreachable code has been reached");
    // The layer is already in this very group, yet the message speaks of another one: having any
    // group at all is enough to be refused.
    EXPECT_DEATH(
        {
            auto layer = Layer::make();
            auto group = Group::make("g", {layer});
            group->insertLayer(layer, 0);
        },
        "Layer is already in another group");
    EXPECT_DEATH(Group::make()->insertLayer(Layer::make(), 1), "Index out of range");
    // A list that names the same layer twice breaks the rule that a layer has one place, even
    // though the layer had no group before the call.
    EXPECT_DEATH(
        {
            auto layer = Layer::make();
            Group::make()->setLayers({layer, layer});
        },
        "Layer is already in another group");
    // Groups obey the same rule within a composition, with a message of their own.
    EXPECT_DEATH(
        {
            auto group = Group::make();
            IconComposition::make()->setGroups({group, group});
        },
        "Group is already in this composition");
}

TEST(CompositionAssetsTest, ImportedImagesGetFreeNamesAndBaseSlotReferences) {
    auto composition = IconComposition::make();
    IconComposition::AssetStore store;
    store.set(AssetName("logo.svg"), AssetFile({1}));
    store.set(AssetName("logo 2.svg"), AssetFile({2}));
    composition->setAssetStore(store);

    // Both "logo.svg" and "logo 2.svg" are taken, so the next free number is 3. The stored
    // logo.svg has the same content as the imported file, but it is not reused: the store grows to
    // three assets.
    auto layer = composition->makeLayer({"logo.svg", AssetFile({1}), std::nullopt});
    EXPECT_EQ(layer->name(), std::optional<std::string>("logo 3"));
    EXPECT_EQ(layer->imageName().defaultValue(), std::nullopt);
    // The reference is stored as a specialisation for the base slot while the default stays empty.
    // This matters because collecting asset references passes over defaults.
    ASSERT_EQ(layer->imageName().specializations().size(), 1u);
    EXPECT_TRUE(layer->imageName().specializations()[0].slot.isBaseSlot());
    EXPECT_EQ(layer->imageName().specializations()[0].value, AssetName("logo 3.svg"));
    EXPECT_EQ(composition->assetStore().assets.size(), 3u);
    // Making the layer adds its image to the store but does not place the layer; the caller still
    // has to put it in a group.
    EXPECT_EQ(layer->group(), nullptr);
}

TEST(CompositionAssetsTest, AssetReferencesCountSpecialisationsOnly) {
    auto named = Layer::make();
    // Mixes the cases that matter for collecting: two slots with names, a tinted slot that
    // explicitly has no image, and a default that must not be counted.
    named->setImageName(
        SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName("a.png")},
                                                         {SpecializationSlot::dark(), AssetName("b.png")},
                                                         {SpecializationSlot::tinted(), std::nullopt}},
                                                        AssetName("default.png")));
    auto defaultOnly = Layer::make();
    defaultOnly->setImageName(SpecializableProperty<std::optional<AssetName>>(AssetName("only-default.png")));
    auto composition = IconComposition::make({Group::make("g", {named, defaultOnly})});

    AssetNameSet names;
    composition->collectAssetReferences(names);
    // A set, so the order of visiting does not matter. The empty tinted entry adds nothing, and
    // neither do the two default names.
    EXPECT_EQ(names, (AssetNameSet{AssetName("a.png"), AssetName("b.png")}));

    // Each name is looked up once: a→b does not then become c.
    composition->updateAssetReferences(
        {{AssetName("a.png"), AssetName("b.png")}, {AssetName("b.png"), AssetName("c.png")}});
    // The property is kept in a local variable because entries refers into it; a reference into a
    // temporary would dangle by the next line.
    const auto imageName = named->imageName();
    const auto& entries = imageName.specializations();
    // The base entry was a.png and stops at b.png, while the dark entry, b.png from the start,
    // moves on to c.png. Applying the renames one after another would have turned both into c.png.
    EXPECT_EQ(entries[0].value, AssetName("b.png"));
    EXPECT_EQ(entries[1].value, AssetName("c.png"));
    EXPECT_EQ(named->imageName().defaultValue(), AssetName("default.png"));
}

TEST(CompositionAssetsTest, RenamingWithAnEmptyMapStillRegistersUndo) {
    auto document = std::make_shared<testing::TestDocument>();
    auto composition = testing::makeComposition({2});
    // The document has to be attached before the update, as it is what receives and counts the
    // undo registrations.
    composition->associateWithDocument(document);
    composition->updateAssetReferences({});
    // One registration for each of the two layers, although no name changed. The first comes from
    // the first layer, so registrations follow the order of the layers.
    EXPECT_EQ(document->registrations(), 2u);
    EXPECT_EQ(document->registeredMembers[0].get(), composition->groups()[0]->layers()[0].get());
}

TEST(CompositionLanguagesTest, LocalisationsAreValidatedAgainstTheDocumentLanguages) {
    auto composition = IconComposition::make();
    // The language is made up and is accepted because it was added to the document, not because it
    // is known.
    composition->addSpecializableLanguageIDs({Localization::LanguageID("xx-unknown")});
    auto language = [](const char* id) { return Localization::language(Localization::LanguageID(id)); };
    struct Case {
        Localization given;
        Localization expected;
    };
    // The base, the two directions and the document's own languages pass through unchanged where
    // tried. A language the document lacks is replaced by its writing direction: "ar" and "he-IL"
    // become right to left, "fr" left to right. The unknown "zz" also falls back to left to right.
    const Case cases[] = {
        {Localization::base(), Localization::base()},     {Localization::rightToLeft(), Localization::rightToLeft()},
        {language("xx-unknown"), language("xx-unknown")}, {language("ar"), Localization::rightToLeft()},
        {language("he-IL"), Localization::rightToLeft()}, {language("fr"), Localization::leftToRight()},
        {language("zz"), Localization::leftToRight()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.description());
        EXPECT_EQ(composition->validateLocalization(c.given), c.expected);
    }
}

TEST(CompositionLanguagesTest, RemovingLanguagesCorrectsTheCurrentOneAndCullsOnlyWhenAsked) {
    auto composition = IconComposition::make();
    AssetFile file({1});
    // The asset carries a French variant and no German one, so the checks below can tell whether a
    // removal touches variants of other languages.
    file.setLocalizedVariant(AssetFile::Data{2}, Localization::LanguageID("fr"));
    IconComposition::AssetStore store;
    store.set(AssetName("a.png"), file);
    composition->setAssetStore(store);
    composition->addSpecializableLanguageIDs({Localization::LanguageID("fr"), Localization::LanguageID("de")});

    testing::ChangeCounter languages(composition, IconComposition::specializableLanguageIDsKey);
    composition->addSpecializableLanguageIDs({Localization::LanguageID("fr")});
    EXPECT_EQ(languages.count, 0) << "an equal set is stored silently";

    Localization current = Localization::language(Localization::LanguageID("de"));
    // The flag is false, so the French variant stays in the store although the language leaves the
    // list. The current localisation is German, which is not removed, so it is left alone.
    composition->removeSpecializableLanguageIDs({Localization::LanguageID("fr")}, false, current);
    EXPECT_EQ(current, Localization::language(Localization::LanguageID("de")));
    EXPECT_TRUE(composition->assetStore()[AssetName("a.png")]->hasExplicitVariant(Localization::LanguageID("fr")));

    // The current localisation is passed by reference and corrected: German is gone, so it becomes
    // left to right. Culling is on this time but applies to German only; French left the list in
    // the earlier call, and its variant remains.
    composition->removeSpecializableLanguageIDs({Localization::LanguageID("de")}, true, current);
    EXPECT_EQ(current, Localization::leftToRight());
    EXPECT_TRUE(composition->specializableLanguageIDs().empty());
    EXPECT_TRUE(composition->assetStore()[AssetName("a.png")]->hasExplicitVariant(Localization::LanguageID("fr")))
        << "only the removed languages are culled";
}

} // namespace
} // namespace facetry

namespace facetry {
namespace {

TEST(CompositionTest, DescriptionIsTheManifestText) {
    auto composition = testing::makeComposition({1});
    // The default stays at 1.0, so the 0.5 found in the manifest can only come from the dark
    // specialisation.
    composition->groups()[0]->setOpacity(SpecializableProperty<double>({{SpecializationSlot::dark(), 0.5}}, 1.0));
    // The description is parsed as JSON, so the test depends on its keys and values and not on
    // spacing or key order.
    const auto manifest = nlohmann::json::parse(composition->description());
    EXPECT_EQ(manifest["groups"][0]["name"], "g0");
    EXPECT_EQ(manifest["groups"][0]["opacity-specializations"][0]["value"], 0.5);
}

TEST(CompositionTest, CopiedManifestReplacesThePasteboardContents) {
    // The general pasteboard is shared beyond this test, so the test sets its own starting content
    // and clears it again at the end.
    const auto pasteboard = DKPasteboard::general();
    // What was copied before, several items in several types, goes entirely.
    DKPasteboardItem image;
    image.setData({1, 2, 3}, DKPasteboardTypePNG);
    DKPasteboardItem text;
    text.setString("earlier", DKPasteboardTypeString);
    pasteboard->clearContents();
    // Two items of two types, so that a copy which only replaced the text, or only added to the
    // pasteboard, would leave the image behind and be noticed.
    pasteboard->writeItems({image, text});
    // Read after the preparation, so the increase checked below is due to the copy alone.
    const auto countBefore = pasteboard->changeCount();

    auto composition = testing::makeComposition({2});
    composition->copyManifestDescription();
    EXPECT_GT(pasteboard->changeCount(), countBefore);
    const auto items = pasteboard->pasteboardItems();
    // Fatal, as is the size check that follows, because the optional is dereferenced and front()
    // needs at least one item.
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().types(), std::vector<std::string>{DKPasteboardTypeString});
    EXPECT_EQ(pasteboard->stringForType(DKPasteboardTypeString), composition->description());

    // The copy is of the content at the time: a later edit is not on it.
    composition->groups()[0]->setName("renamed");
    // The description is built afresh with the new name, while the pasteboard still holds the text
    // copied before the edit.
    EXPECT_NE(pasteboard->stringForType(DKPasteboardTypeString), composition->description());
    pasteboard->clearContents();
}

} // namespace
} // namespace facetry
