// How values name assets: names themselves, optionals, lists and dictionaries
// of them, specialisable properties and the model's objects; the set a value
// refers to, and a renamed copy that leaves the value as it was.

#include "CompositionTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace facetry {
namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;
using OptionalName = std::optional<AssetName>;

AssetNameSet names(std::initializer_list<const char*> fileNames) {
    AssetNameSet result;
    for (const char* fileName : fileNames) result.insert(AssetName(fileName));
    return result;
}

// a.png moves to b.png and b.png to c.png: each reference is looked up once.
const AssetRenameMap chain{{AssetName("a.png"), AssetName("b.png")}, {AssetName("b.png"), AssetName("c.png")}};

// Only what holds names, and can have them changed where they stand, names assets.
static_assert(AssetReferencing<AssetName>);
static_assert(AssetReferencing<OptionalName>);
static_assert(AssetReferencing<std::vector<OptionalName>>);
static_assert(AssetReferencing<std::array<AssetName, 2>>);
static_assert(AssetReferencing<std::deque<AssetName>>);
static_assert(AssetReferencing<std::map<std::string, std::vector<AssetName>>>);
static_assert(AssetReferencing<std::unordered_map<AssetName, OptionalName>>);
static_assert(AssetReferencing<SpecializableProperty<OptionalName>>);
static_assert(AssetReferencing<std::vector<std::shared_ptr<Group>>>);
static_assert(AssetReferencing<IconComposition>);
static_assert(!AssetReferencing<std::string>);
static_assert(!AssetReferencing<std::vector<std::string>>);
static_assert(!AssetReferencing<std::set<AssetName>>);
static_assert(!AssetReferencing<std::map<AssetName, int>>);
static_assert(!AssetReferencing<SpecializableProperty<double>>);

TEST(AssetReferencingTest, ValuesListAndRenameTheNamesTheyHold) {
    const AssetName a("a.png");
    const AssetName b("b.png");
    const AssetName other("other.svg");

    EXPECT_EQ(assetReferences(a), names({"a.png"}));
    EXPECT_EQ(updatingAssetReferences(a, chain), b);
    EXPECT_EQ(updatingAssetReferences(other, chain), other);
    EXPECT_EQ(updatingAssetReferences(b, {}), b);

    EXPECT_EQ(assetReferences(OptionalName()), AssetNameSet());
    EXPECT_EQ(updatingAssetReferences(OptionalName(), chain), std::nullopt);
    EXPECT_EQ(updatingAssetReferences(OptionalName(a), chain), b);

    // A list renames every element in place, each once.
    const std::vector<OptionalName> list{a, std::nullopt, b, other, a};
    EXPECT_EQ(assetReferences(list), names({"a.png", "b.png", "other.svg"}));
    const std::vector<OptionalName> renamedList{b, std::nullopt, AssetName("c.png"), other, b};
    EXPECT_EQ(updatingAssetReferences(list, chain), renamedList);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(assetReferences(std::vector<AssetName>()), AssetNameSet());

    // A dictionary renames its values and never its keys, even keys that name assets.
    const std::unordered_map<AssetName, OptionalName> byName{{a, b}, {b, std::nullopt}, {other, a}};
    EXPECT_EQ(assetReferences(byName), names({"b.png", "a.png"}));
    const auto renamedByName = updatingAssetReferences(byName, chain);
    const std::unordered_map<AssetName, OptionalName> expectedByName{{a, AssetName("c.png")},
                                                                     {b, std::nullopt},
                                                                     {other, b}};
    EXPECT_EQ(renamedByName, expectedByName);

    // Nested holders pass the map down.
    const std::map<std::string, std::vector<OptionalName>> nested{{"de", {a}}, {"fr", {other, b}}};
    const std::map<std::string, std::vector<OptionalName>> renamedNested{{"de", {b}},
                                                                         {"fr", {other, AssetName("c.png")}}};
    EXPECT_EQ(updatingAssetReferences(nested, chain), renamedNested);
}

TEST(AssetReferencingTest, SpecialisablePropertiesSkipTheirDefault) {
    const SpecializableProperty<OptionalName> imageName({{SpecializationSlot::base(), AssetName("a.png")},
                                                         {SpecializationSlot::dark(), std::nullopt}},
                                                        AssetName("a.png"));
    EXPECT_EQ(assetReferences(imageName), names({"a.png"}));
    EXPECT_EQ(assetReferences(SpecializableProperty<OptionalName>(AssetName("a.png"))), AssetNameSet());

    const auto renamed = updatingAssetReferences(imageName, chain);
    EXPECT_EQ(renamed.explicitValue(SpecializationSlot::base()), OptionalName(AssetName("b.png")));
    EXPECT_EQ(renamed.explicitValue(SpecializationSlot::dark()), std::make_optional<OptionalName>(std::nullopt));
    EXPECT_EQ(renamed.defaultValue(), AssetName("a.png"));
    EXPECT_EQ(imageName.explicitValue(SpecializationSlot::base()), OptionalName(AssetName("a.png")));
}

TEST(AssetReferencingTest, ModelObjectsAreRenamedWhereTheyStand) {
    auto composition = testing::makeComposition({2, 1});
    const auto& groups = composition->groups();
    const char* fileNames[] = {"a.png", "b.png", "other.svg"};
    const std::shared_ptr<Layer> layers[] = {groups[0]->layers()[0], groups[0]->layers()[1], groups[1]->layers()[0]};
    for (size_t i = 0; i < std::size(layers); ++i) {
        layers[i]->setImageName(
            SpecializableProperty<OptionalName>({{SpecializationSlot::base(), AssetName(fileNames[i])}}, std::nullopt));
    }

    EXPECT_EQ(assetReferences(composition->groups()), names({"a.png", "b.png", "other.svg"}));
    EXPECT_EQ(assetReferences(*composition), assetReferences(composition->groups()));
    // A null object names nothing and is passed over when renaming.
    EXPECT_EQ(assetReferences(std::vector<std::shared_ptr<Layer>>{nullptr}), AssetNameSet());
    EXPECT_EQ(updatingAssetReferences(std::shared_ptr<Layer>(), chain), nullptr);

    // Objects are references: the renamed copy of a list holds the same layers,
    // which now name the new assets.
    const std::vector<std::shared_ptr<Layer>> front{layers[0], layers[1]};
    const auto renamed = updatingAssetReferences(front, chain);
    EXPECT_EQ(renamed, front);
    EXPECT_EQ(layers[0]->imageName().explicitValue(SpecializationSlot::base()), OptionalName(AssetName("b.png")));
    EXPECT_EQ(layers[1]->imageName().explicitValue(SpecializationSlot::base()), OptionalName(AssetName("c.png")));
    EXPECT_EQ(assetReferences(*groups[1]), names({"other.svg"}));
}

} // namespace
} // namespace facetry
