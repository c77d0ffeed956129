// The flat layer list and its two position forms: the flattened lists, flat
// indexes to positions, positions of members, layer drop points and the JSON of
// a position.

#include <gtest/gtest.h>

#include <DKFoundation/DKJSONCoding.h>
#include <DKFoundation/DKJSONValueCoding.h>
#include <FacetryKit/MemberListPositions.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using P = GroupAndLayerIndex;

// The result keeps the order and any duplicates of the input, so comparing it with a literal list
// also checks the sequence.
std::vector<std::string> names(const std::vector<SelectableIconMember>& members) {
    std::vector<std::string> result;
    for (const auto& member : members) result.push_back(nameOf(member));
    return result;
}

TEST(MemberListPositions, FlattenedListsHoldGroupsEachFollowedByItsLayers) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {}}});
    // B has no layers, yet it still takes one entry of its own, so four entries come from two
    // groups and two layers.
    EXPECT_EQ(names(flattenedGroupsAndLayers(*composition)), (std::vector<std::string>{"A", "a1", "a2", "B"}));
    EXPECT_EQ(names(flattenedIconGroupsAndLayers(composition)),
              (std::vector<std::string>{"icon", "A", "a1", "a2", "B"}));

    const auto empty = compositionWith({});
    // With no groups the plain list has nothing in it, while the icon form below still holds the
    // icon itself.
    EXPECT_TRUE(flattenedGroupsAndLayers(*empty).empty());
    EXPECT_EQ(names(flattenedIconGroupsAndLayers(empty)), std::vector<std::string>{"icon"});
}

TEST(MemberListPositions, FlatIndexesNamePositionsAndDropPoints) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {}}});
    // One flat index is read in two ways: position names the entry found there, and layerDrop
    // names where a layer dropped at that index would go. They part only where a group, or the end
    // of the list, follows other content.
    struct Case {
        std::size_t flat;
        P position;
        P layerDrop;
        const char* member;
    };
    // Flat 3 is the row of B, so its position is group 1 with no layer, but a layer dropped there
    // lands after a2, at {0, 2}. Flat 4 is one past the last row: its position is the group slot
    // after B, and a dropped layer becomes the first in the empty B, {1, 0}.
    const Case cases[] = {
        {0, {0, std::nullopt}, {0, std::nullopt}, "A"},
        {1, {0, 0}, {0, 0}, "a1"},
        {2, {0, 1}, {0, 1}, "a2"},
        {3, {1, std::nullopt}, {0, 2}, "B"},
        {4, {2, std::nullopt}, {1, 0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flat);
        EXPECT_EQ(groupAndLayerIndexFor(*composition, c.flat), c.position);
        EXPECT_EQ(layerInsertionIndexFor(*composition, c.flat), c.layerDrop);
        // The end position has no member to look up, so its row carries a null name and the lookup
        // is skipped.
        if (c.member) {
            EXPECT_EQ(nameOf(groupOrLayer(*composition, c.position)), c.member);
        }
    }

    // A set converts in increasing order, whatever order it was built in.
    EXPECT_EQ(groupAndLayerIndexesFor(*composition, FlatIndexSet{3, 1}), (std::vector<P>{{0, 0}, {1, std::nullopt}}));
    EXPECT_TRUE(groupAndLayerIndexesFor(*composition, {}).empty());
    // One past the end is accepted inside a set too: 4 becomes group slot 2, just after B.
    EXPECT_EQ(groupAndLayerIndexesFor(*composition, {0, 4}), (std::vector<P>{{0, std::nullopt}, {2, std::nullopt}}));

    const auto empty = compositionWith({});
    EXPECT_EQ(groupAndLayerIndexesFor(*empty, {0}), (std::vector<P>{{0, std::nullopt}}));
    // No group exists to take a layer here, so the drop point falls back to a bare group position
    // instead of a layer slot such as {0, 0}.
    EXPECT_EQ(layerInsertionIndexFor(*empty, 0), (P{0, std::nullopt}));
}

TEST(MemberListPositions, MembersAreFoundByIdentity) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    const auto b1 = memberNamed(composition, "b1").layer();
    const auto a = memberNamed(composition, "A").group();
    EXPECT_EQ(groupAndLayerIndexOfLayer(*composition, *b1), (P{1, 0}));
    EXPECT_EQ(groupAndLayerIndexOfMember(*composition, *b1), (P{1, 0}));
    EXPECT_EQ(groupAndLayerIndexOfMember(*composition, *a), (P{0, std::nullopt}));
    // The composition is itself a member but has no place among the groups and layers, so this
    // lookup answers with no position instead of stopping.
    EXPECT_EQ(groupAndLayerIndexOfMember(*composition, *composition), std::nullopt);

    // An equal copy of a layer is not the layer.
    const auto copy = b1->clone();
    // The copy gets a group that is not part of the composition, so the search for it there cannot
    // succeed.
    auto group = IconComposition::Group::make("elsewhere", {copy});
    EXPECT_DEATH(groupAndLayerIndexOfLayer(*composition, *copy), "Expected value to be non-nil");
}

TEST(MemberListPositions, PositionsOutsideTheListStop) {
    const auto composition = compositionWith({{"A", {"a1"}}});
    // One past the end is the place after everything; two past is a programming error.
    EXPECT_EQ(groupAndLayerIndexFor(*composition, 2), (P{1, std::nullopt}));
    // The list has two rows, A and a1. Index 0 is valid, but 3 stops the whole conversion, and the
    // message names the offending index.
    EXPECT_DEATH(groupAndLayerIndexesFor(*composition, {0, 3}), "Assertion Failure: Index out of bounds: 3");
    // Looking up a member has no allowance for one past the end: A holds one layer, so layer index
    // 1 is already out of range.
    EXPECT_DEATH(groupOrLayer(*composition, {0, 1}), "Index out of range");
    EXPECT_DEATH(groupOrLayer(*composition, {-1, std::nullopt}), "Index out of range");
}

TEST(MemberListPositions, JSONWritesTheLayerPositionOnlyWhenThereIsOne) {
    // The comparison is on the exact text, so an absent layer must leave its key out and not write
    // a null.
    EXPECT_EQ(dk::encodeJSONValue(P{2, std::nullopt}).dump(), R"({"groupIndex":2})");
    EXPECT_EQ(dk::encodeJSONValue(P{0, 3}).dump(), R"({"groupIndex":0,"layerIndex":3})");
    struct Case {
        const char* json;
        std::optional<P> expected;
    };
    // A null layerIndex reads the same as a missing one, and key order does not matter. A missing
    // groupIndex, a string, a fraction or an array in place of the object must be refused, shown
    // here as no expected value.
    const Case cases[] = {
        {R"({"groupIndex":2})", P{2, std::nullopt}},
        {R"({"groupIndex":2,"layerIndex":null})", P{2, std::nullopt}},
        {R"({"layerIndex":1,"groupIndex":0})", P{0, 1}},
        {R"({"layerIndex":1})", std::nullopt},
        {R"({"groupIndex":"2"})", std::nullopt},
        {R"({"groupIndex":1.5})", std::nullopt},
        {R"([2])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Stays empty when decoding throws a DKError, which is how a refused input matches its
        // row.
        std::optional<P> decoded;
        try {
            decoded = dk::decodeJSONData<P>(c.json);
        } catch (const DKError&) {
        }
        EXPECT_EQ(decoded, c.expected);
    }
}

TEST(MemberListPositions, MovingElementsKeepsTheirOrderBeforeTheDestination) {
    const std::vector<char> list{'a', 'b', 'c', 'd', 'e'};
    // The destination counts places in the list before anything is removed. Moving {0, 1} to 4
    // puts a and b before e, giving cdabe, and 5 means the end. Moving c to 2 or to 3 changes
    // nothing, since both places touch c itself.
    struct Case {
        std::set<std::size_t> sources;
        std::size_t destination;
        std::string expected;
    };
    const Case cases[] = {
        {{0}, 5, "bcdea"}, {{4}, 0, "eabcd"}, {{1, 3}, 0, "bdace"}, {{0, 1}, 4, "cdabe"},
        {{2}, 2, "abcde"}, {{2}, 3, "abcde"}, {{}, 1, "abcde"},
    };
    for (const auto& c : cases) {
        const auto moved = movingElements(list, c.sources, c.destination);
        EXPECT_EQ(std::string(moved.begin(), moved.end()), c.expected) << c.destination;
    }
}

} // namespace
} // namespace facetry
