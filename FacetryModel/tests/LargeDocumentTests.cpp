#include <gtest/gtest.h>

#include <string>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>

namespace facetry {
namespace {

// A manifest with one group of `layersInBigGroup` layers followed by
// `singleLayerGroups` groups of one layer each.
std::string manifestWithLayers(size_t layersInBigGroup, size_t singleLayerGroups) {
    std::string json = R"({"groups":[{"name":"big","layers":[)";
    for (size_t k = 0; k < layersInBigGroup; ++k) {
        if (k) json += ',';
        json += R"({"opacity":0.5})";
    }
    json += "]}";
    for (size_t k = 0; k < singleLayerGroups; ++k) json += R"(,{"layers":[{"hidden":true}]})";
    json += "]}";
    return json;
}

// Building member lists used to copy the whole list once per inserted member;
// a document of this size then took tens of seconds to open. Only completion
// and the result are checked here; speed belongs to benchmarks.
TEST(LargeDocumentTest, ACompositionOfSixtyFourThousandLayersOpensAndSavesWhole) {
    const size_t bigGroup = 32000;
    const size_t smallGroups = 32000;
    const auto snapshot = IconCompositionSnapshot::fromManifestData(manifestWithLayers(bigGroup, smallGroups));
    auto composition = makeComposition(snapshot);

    const auto groups = composition->groups();
    ASSERT_EQ(groups.size(), 1 + smallGroups);
    ASSERT_EQ(groups.front()->layers().size(), bigGroup);
    EXPECT_EQ(composition->flattenedLayers().size(), bigGroup + smallGroups);
    const auto last = groups.back()->layers().front();
    EXPECT_EQ(last->group(), groups.back());
    EXPECT_EQ(last->iconComposition(), composition);
    EXPECT_TRUE(last->isHidden().effectiveValue(SpecializationSlot::base()));
    EXPECT_EQ(groups.front()->layers()[bigGroup - 1]->opacity().effectiveValue(SpecializationSlot::base()), 0.5);

    EXPECT_TRUE(snapshotOf(*composition).groups == snapshot.groups);
}

} // namespace
} // namespace facetry
