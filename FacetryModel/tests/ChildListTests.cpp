/*
 * Several children are inserted or removed in one call, and the results are followed outwards: the
 * order of the children, their links to group and document, undo and redo, the delegate and the
 * change notifications. The composition is associated with the document before the first edit, and
 * what runs inside one step call is taken back by one undo.
 */
#include "CompositionTestSupport.h"

#include <gtest/gtest.h>

namespace facetry {
namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

// Several children inserted or removed in one call undo and redo as the same
// single-child steps would, whatever the order of their recorded indices.
TEST(ChildListTest, BulkInsertionAndRemovalUndoInPlace) {
    auto composition = testing::makeComposition({3});
    auto document = std::make_shared<testing::TestDocument>();
    composition->associateWithDocument(document);
    auto group = composition->groups()[0];

    IconComposition::LayerList incoming{Layer::make("a"), Layer::make("b"), Layer::make("c")};
    // The first new layer lands at index 1 and the others follow in order, so g0.l1 moves from 1
    // to 4.
    document->step([&] { group->insertLayers(incoming, 1); });
    const std::vector<std::string> inserted{"g0.l0", "a", "b", "c", "g0.l1", "g0.l2"};
    EXPECT_EQ(testing::layerNames(*group), inserted);
    for (const auto& layer : incoming) {
        EXPECT_EQ(layer->group(), group);
        EXPECT_EQ(layer->document(), document);
    }

    // These are indices 0, 2 and 5 of six. Undo must allow for the shifts: b put back at 2 before
    // g0.l0 is back at 0 would end up behind c.
    document->step([&] { group->removeLayers({group->layers()[0], incoming[1], group->layers()[5]}); });
    EXPECT_EQ(testing::layerNames(*group), (std::vector<std::string>{"a", "c", "g0.l1"}));
    EXPECT_FALSE(incoming[1]->group());
    EXPECT_FALSE(incoming[1]->document());

    document->undo();
    EXPECT_EQ(testing::layerNames(*group), inserted);
    EXPECT_EQ(incoming[1]->document(), document);
    document->undo();
    EXPECT_EQ(testing::layerNames(*group), (std::vector<std::string>{"g0.l0", "g0.l1", "g0.l2"}));
    EXPECT_FALSE(incoming[0]->group());
    document->redo();
    EXPECT_EQ(testing::layerNames(*group), inserted);
    document->redo();
    EXPECT_EQ(testing::layerNames(*group), (std::vector<std::string>{"a", "c", "g0.l1"}));
}

TEST(ChildListTest, GroupsInsertedTogetherAreAnnouncedOnceAndReachTheDelegate) {
    struct Recorder : IconCompositionDelegate {
        void didInsert(const std::shared_ptr<Group>& group) override { names.push_back(group->inspectedName()); }
        std::vector<std::string> names;
    };
    auto composition = testing::makeComposition({0, 0});
    auto recorder = std::make_shared<Recorder>();
    composition->setDelegate(recorder);
    testing::ChangeCounter changes(composition, IconComposition::groupsKey);
    // One call gives the delegate two insertions, x before y, but observers of the groups a single
    // change.
    composition->insertGroups({Group::make("x"), Group::make("y")}, 1);
    EXPECT_EQ(testing::groupNames(*composition), (std::vector<std::string>{"g0", "x", "y", "g1"}));
    EXPECT_EQ(recorder->names, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(changes.count, 1);
}

} // namespace
} // namespace facetry
