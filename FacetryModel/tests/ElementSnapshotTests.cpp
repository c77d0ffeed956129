/*
 * Checks the value snapshots of layers and groups: how they are written as JSON, what the reader
 * accepts or refuses, and how live objects are built back from them. The main path runs from a
 * layer or group through `snapshotOf` to JSON text and back to a snapshot, then through
 * `makeLayer` to a new object whose own snapshot must equal the first. `cloneGroup` is held to the
 * same rule for a group and its layers. Snapshots compare by value, which is what makes these
 * stages comparable.
 */
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "SpecializationTestSupport.h"
#include "TestSupport.h"

using namespace facetry;
using facetry::testing::codingErrorOf;
using facetry::testing::decodedFrom;
using facetry::testing::encodedText;

namespace {

using facetry::testing::specialization::slot;

} // namespace

TEST(ElementSnapshotTest, LayerObjectsWriteOnlyWhatIsSet) {
    using Layer = IconComposition::Layer;
    struct Case {
        const char* name;
        // Runs on a newly made layer, so the JSON shows the effect of this edit alone.
        std::function<void(Layer&)> edit;
        const char* json;
    };
    // A property with nothing but a base entry is written under its plain key. Once any other slot
    // has an entry, the whole property moves to the `-specializations` list, even when there is no
    // base entry, as in the idiom case.
    const Case cases[] = {
        {"a new layer", [](Layer&) {}, "{}"},
        {"named", [](Layer& l) { l.setName("Logo"); }, R"({"name":"Logo"})"},
        {"base opacity",
         [](Layer& l) { l.modifyOpacity([](auto& p) { p.setExplicitValue(0.5, SpecializationSlot::base()); }); },
         R"({"opacity":0.5})"},
        {"base and dark fill",
         [](Layer& l) {
             l.modifyFill([](auto& p) {
                 p.setExplicitValue(IconFill::none(), SpecializationSlot::base());
                 p.setExplicitValue(IconFill::automatic(), SpecializationSlot::dark());
             });
         },
         R"({"fill-specializations":[{"value":"none"},{"value":"automatic","appearance":"dark"}]})"},
        {"no image at the base slot",
         [](Layer& l) {
             // An explicit empty value is still an entry and is written as null, while a new
             // layer, having no entry, leaves the key out.
             l.modifyImageName([](auto& p) { p.setExplicitValue(std::nullopt, SpecializationSlot::base()); });
         },
         R"({"image-name":null})"},
        {"an image per idiom",
         [](Layer& l) {
             l.modifyImageName(
                 [](auto& p) { p.setExplicitValue(AssetName("w.png"), slot(Idiom::Wristal, Appearance::base)); });
         },
         R"({"image-name-specializations":[{"value":"w.png","idiom":"Wristal"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = Layer::make();
        c.edit(*layer);
        const IconLayerSnapshot snapshot = snapshotOf(*layer);
        // Writing and reading are each held against the literal text. A plain round trip would
        // also pass if both sides shared the same mistake.
        EXPECT_EQ(encodedText(snapshot), c.json);
        EXPECT_EQ(decodedFrom<IconLayerSnapshot>(c.json), snapshot);
        // The rebuilt layer is unattached and shows the same state.
        auto rebuilt = makeLayer(snapshot);
        EXPECT_EQ(rebuilt->group(), nullptr);
        EXPECT_EQ(rebuilt->document(), nullptr);
        EXPECT_EQ(snapshotOf(*rebuilt), snapshot);
        // A property that `snapshotOf` left out would be missing from both snapshots and go
        // unnoticed above, so two properties are compared on the layers themselves.
        EXPECT_EQ(rebuilt->opacity(), layer->opacity());
        EXPECT_EQ(rebuilt->imageName(), layer->imageName());
    }
}

TEST(ElementSnapshotTest, LayerObjectsReadLeniently) {
    struct Case {
        const char* name;
        const char* json;
        // JSON in the ordinary form that must decode to the same snapshot, which shows what the
        // reader dropped or normalised.
        const char* equivalent;
    };
    const Case cases[] = {
        {"kind and material are not read", R"({"kind":"image","material":"glass","hidden":true})",
         R"({"hidden":true})"},
        {"the singular key wins", R"({"image-name":"a.png","image-name-specializations":[{"value":"b.png"}]})",
         R"({"image-name":"a.png"})"},
        {"a null name is no name", R"({"name":null})", "{}"},
        {"a base idiom is the base", R"({"glass-specializations":[{"value":false,"idiom":"base"}]})",
         R"({"glass-specializations":[{"value":false}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedFrom<IconLayerSnapshot>(c.json), decodedFrom<IconLayerSnapshot>(c.equivalent));
    }
    // Two entries for one slot apply as one entry with the later value.
    auto layer =
        makeLayer(decodedFrom<IconLayerSnapshot>(R"({"opacity-specializations":[{"value":0.1},{"value":0.2}]})"));
    EXPECT_EQ(layer->opacity().specializations().size(), 1u);
    EXPECT_EQ(layer->opacity().specializations().front().value, 0.2);
    // An empty list reads as specialised and leaves the property without entries.
    EXPECT_TRUE(makeLayer(decodedFrom<IconLayerSnapshot>(R"({"hidden-specializations":[]})"))
                    ->isHidden()
                    .specializations()
                    .empty());
}

TEST(ElementSnapshotTest, ElementObjectsRefuseMalformedValues) {
    struct Case {
        const char* json;
        DKCodingErrorCode expected;
    };
    // Each kind of damage has its own code: null where a value is needed, text where a number is
    // needed, a list entry without its `value` key, an unknown appearance word, and an array in
    // place of the object.
    const Case layerCases[] = {
        {R"({"opacity":null})", DKCodingValueNotFoundError},
        {R"({"opacity":"0.5"})", DKCodingTypeMismatchError},
        {R"({"hidden-specializations":[{"idiom":"Pocketa"}]})", DKCodingKeyNotFoundError},
        {R"({"glass-specializations":[{"value":true,"appearance":"dusk"}]})", DKCodingDataCorruptedError},
        {R"([])", DKCodingTypeMismatchError},
    };
    for (const Case& c : layerCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codingErrorOf([&] { decodedFrom<IconLayerSnapshot>(c.json); }), c.expected);
    }
    // `layers` is required in a group, while a layer may be an empty object. The last case shows
    // that an error inside a nested layer comes out of the group unchanged, and that a boolean is
    // not taken as a number.
    const Case groupCases[] = {
        {"{}", DKCodingKeyNotFoundError},
        {R"({"layers":null})", DKCodingValueNotFoundError},
        {R"({"layers":[{"opacity":true}]})", DKCodingTypeMismatchError},
    };
    for (const Case& c : groupCases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codingErrorOf([&] { decodedFrom<IconGroupSnapshot>(c.json); }), c.expected);
    }
    // `layers` is valid here, so the refusal comes from the lighting word. Only the failure itself
    // is checked, not its code.
    EXPECT_TRUE(facetry::testing::thrownError(
        [] { decodedFrom<IconGroupSnapshot>(R"({"layers":[],"lighting":"sideways"})"); }));
}

TEST(ElementSnapshotTest, GroupsCarryTheirLayersInOrder) {
    using Group = IconComposition::Group;
    auto empty = Group::make();
    // Unlike the optional properties, an empty layer list is written, because the reader refuses a
    // group without that key.
    EXPECT_EQ(encodedText(snapshotOf(*empty)), R"({"layers":[]})");
    EXPECT_EQ(decodedFrom<IconGroupSnapshot>(R"({"layers":[]})"), snapshotOf(*empty));

    auto front = IconComposition::Layer::make("Front");
    auto back = IconComposition::Layer::make("Back");
    auto group = Group::make("Pair", {front, back});
    group->modifyIsHidden([](auto& p) { p.setExplicitValue(true, SpecializationSlot::dark()); });
    group->modifyBlurMaterial(
        [](auto& p) { p.setExplicitValue(IconBlurMaterial(false, 0.5), SpecializationSlot::base()); });
    const IconGroupSnapshot snapshot = snapshotOf(*group);
    // The dark-only entry takes the list form, while the disabled blur at the base slot is written
    // as a plain null.
    EXPECT_EQ(encodedText(snapshot),
              R"({"name":"Pair","layers":[{"name":"Front"},{"name":"Back"}],)"
              R"("hidden-specializations":[{"value":true,"appearance":"dark"}],"blur-material":null})");

    auto clone = cloneGroup(*group);
    EXPECT_NE(clone, group);
    EXPECT_EQ(snapshotOf(*clone), snapshot);
    ASSERT_EQ(clone->layers().size(), 2u);
    EXPECT_EQ(clone->layers()[0]->name(), "Front");
    // The clone must hold new layer objects, not share the originals, and each must point back to
    // the clone as its group.
    EXPECT_NE(clone->layers()[0], front);
    for (const auto& layer : clone->layers()) EXPECT_EQ(layer->group(), clone);
    EXPECT_EQ(clone->iconComposition(), nullptr);

    // Swaps the layers in a copy; the contents are the same, so only the order can make the two
    // unequal.
    IconGroupSnapshot swapped = snapshot;
    std::swap(swapped.layers[0], swapped.layers[1]);
    EXPECT_NE(swapped, snapshot);

    // The strength of a disabled blur is not carried.
    group->modifyBlurMaterial(
        [](auto& p) { p.setExplicitValue(IconBlurMaterial(false, 0.9), SpecializationSlot::base()); });
    // The live snapshot still holds the strength 0.9, but a disabled blur is written as null. That
    // number cannot be recovered from the text, so the decoded snapshot differs.
    EXPECT_NE(decodedFrom<IconGroupSnapshot>(encodedText(snapshotOf(*group))), snapshotOf(*group));
}
