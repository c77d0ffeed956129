// Where new members go and the structural edits of a selection: imported
// images, moving and inserting pasted or dragged members, moving rows and
// removing, each one undo step that restores the document.

#include <gtest/gtest.h>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PasteboardMembers.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Names = std::vector<std::string>;
using P = GroupAndLayerIndex;
using Layer = IconComposition::Layer;
using Group = IconComposition::Group;

TEST(InsertionPoints, FollowTheFirstOrderedMember) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    // The columns follow the calls in the loop: group and layer are the insertion indexes for new
    // members, and the pasted ones are the places after the first ordered member for layers and
    // for groups. A P without a layer index names a place among the groups.
    struct Case {
        std::initializer_list<std::string> members;
        std::int64_t group;
        std::optional<P> layer;
        std::optional<P> pastedLayers;
        std::optional<P> pastedGroups;
    };
    // Order in the document counts, not order of selection: b1 with A behaves as A. New layers
    // then go to the front of A, {0, 0}, pasted layers after its two layers, {0, 2}, and pasted
    // groups behind it at 1. With the icon first, new layers go to {1, 1}, the end of the last
    // group, while pasted members go to the front.
    const Case cases[] = {
        {{}, 0, P{0, 0}, std::nullopt, std::nullopt},
        {{"B"}, 1, P{1, 0}, P{1, 1}, P{2, std::nullopt}},
        {{"b1", "A"}, 0, P{0, 0}, P{0, 2}, P{1, std::nullopt}},
        {{"a2"}, 0, P{0, 1}, P{0, 2}, P{1, std::nullopt}},
        {{"b1", "a1"}, 0, P{0, 0}, P{0, 1}, P{1, std::nullopt}},
        {{"icon", "b1"}, 0, P{1, 1}, P{0, std::nullopt}, P{0, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto selection = selectionOf(composition, c.members);
        SCOPED_TRACE(::testing::PrintToString(namesInOrder(selection)));
        EXPECT_EQ(selection.groupInsertionIndex(), c.group);
        EXPECT_EQ(selection.layerInsertionIndex(), c.layer);
        const auto ordered = selection.orderedMembers();
        // An empty selection has no front() to paste after, so the last two columns of the first
        // row are not checked.
        if (ordered.empty()) continue;
        EXPECT_EQ(selection.pasteInsertionIndex(true, ordered.front()), c.pastedLayers);
        EXPECT_EQ(selection.pasteInsertionIndex(false, ordered.front()), c.pastedGroups);
    }
    // Without any group there is nowhere for layers to go.
    const auto empty = compositionWith({});
    EXPECT_EQ(selectionOf(empty, {}).layerInsertionIndex(), std::nullopt);
    EXPECT_EQ(selectionOf(empty, {"icon"}).layerInsertionIndex(), std::nullopt);
    // Groups need no existing group to stand in, so index 0 is valid even in an empty document.
    EXPECT_EQ(selectionOf(empty, {"icon"}).groupInsertionIndex(), 0);
    // Groups pasted after a layer of no group go nowhere.
    auto loose = Layer::make("loose");
    EXPECT_EQ(selectionOf(composition, {}).pasteInsertionIndex(false, SelectableIconMember::layer(loose)),
              std::nullopt);
}

// The content is made from the first three characters of the name: x1.svg and x10.svg differ,
// while img10.svg and img2.svg get the same bytes. An image without a folder counts as a loose
// file.
IncomingImageAsset image(const std::string& file, std::optional<std::string> folder = std::nullopt) {
    return IncomingImageAsset::fromData(svgBytes(file.substr(0, 3)), file, std::move(folder));
}

class SelectionEditing : public SelectionDocumentTest {};

TEST_F(SelectionEditing, FolderImagesBecomeGroupsInFileBrowserOrder) {
    // B is selected and empty, so the new groups should stand before it at index 1 and leave it
    // untouched.
    open(compositionWith({{"A", {"a1"}}, {"B", {}}}));
    auto selection = selectionOf(composition(), {"B"});
    IconMemberSelection::DocumentMembers made;
    expectOneUndoStep("Add", [&] {
        made = selection.insertImportedAssets(
            {image("x2.svg", "a"), image("y.svg", "b"), image("x1.svg", "a"), image("x10.svg", "a")});
    });
    // Folders and their images come out in descending order: b before a, and 10, 2, 1 compared as
    // numbers. Loose images in the next test run the other way.
    EXPECT_EQ(outlineOf(*composition()), "A[a1] b[y] a[x10 x2 x1] B[]");
    // The new groups become the selection, not their layers, and the returned list has the same
    // order.
    EXPECT_EQ(namesInOrder(selection), (Names{"b", "a"}));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0], memberNamed(composition(), "b").group());
    // Every image is stored once, under its own name.
    EXPECT_EQ(composition()->assetStore().assets.size(), 4u);
}

TEST_F(SelectionEditing, LooseImagesStandInFileBrowserOrderAtTheInsertionPoint) {
    open(compositionWith({{"A", {"a1", "a2"}}}));
    auto selection = selectionOf(composition(), {"a2"});
    IconMemberSelection::DocumentMembers made;
    expectOneUndoStep("Add", [&] {
        // The selected a2 stands at {0, 1}, so the three images take places 1 to 3 and push it to
        // 4. The folder of img2.svg is dropped and makes no group.
        made = selection.insertImportedAssets({image("img10.svg"), image("img2.svg", "folder"), image("Img1.svg")});
    });
    // One loose file sends all of them the loose way; digits compare as numbers.
    EXPECT_EQ(outlineOf(*composition()), "A[a1 Img1 img2 img10 a2]");
    EXPECT_EQ(namesInOrder(selection), (Names{"Img1", "img2", "img10"}));
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(SelectionEditing, ImportsGoWhereTheyAreAskedOrIntoANewGroup) {
    open(compositionWith({}));
    auto selection = selectionOf(composition(), {});
    // With no group to take loose images, one is made for them, shown as - in the outline. Both
    // the group and its layers must fall into the same undo step.
    expectOneUndoStep("Add", [&] { selection.insertImportedAssets({image("b.svg"), image("a.svg")}); });
    EXPECT_EQ(outlineOf(*composition()), "-[a b]");

    // A given position wins over the selection, which the previous import left on a and b. Here
    // {0, 1} is the gap between them.
    selection.insertImportedAssets({image("d.svg"), image("c.svg")}, P{0, 1});
    EXPECT_EQ(outlineOf(*composition()), "-[a c d b]");
    // Loose images at a position without a layer index go to the front of that group and do not
    // make a new one.
    selection.insertImportedAssets({image("e.svg")}, P{0, std::nullopt});
    EXPECT_EQ(outlineOf(*composition()), "-[e a c d b]");
    // Index 1 equals the number of groups and is still valid: it means after the last one.
    selection.insertImportedAssets({image("f.svg", "F")}, P{1, std::nullopt});
    EXPECT_EQ(outlineOf(*composition()), "-[e a c d b] F[f]");

    // Nothing to import: nothing changes and nothing stays selected.
    EXPECT_TRUE(selection.insertImportedAssets({}).empty());
    // The earlier import left something selected, so this shows that an empty import clears the
    // selection and does not just leave it alone.
    EXPECT_FALSE(selection.hasContent());
    EXPECT_EQ(outlineOf(*composition()), "-[e a c d b] F[f]");
}

TEST_F(SelectionEditing, RemovingSelectsTheEntryThatFollowed) {
    // selectNext asks for a new selection after the removal, and result is the value returned,
    // which tells whether anything was removed.
    struct Case {
        const char* what;
        std::initializer_list<std::string> removed;
        bool selectNext;
        const char* outline;
        Names selected;
        bool result;
    };
    // Removing b1 leaves no entry behind it, so the selection falls back to the one before, B.
    // Removing A takes a1 along although only a2 was named with it. The icon cannot be removed:
    // the call returns false, but the selection still moves on to A.
    const Case cases[] = {
        {"a layer", {"a1"}, true, "A[a2] B[b1]", {"a2"}, true},
        {"a layer, selecting nothing", {"a1"}, false, "A[a2] B[b1]", {}, true},
        {"the last entry", {"b1"}, true, "A[a1 a2] B[]", {"B"}, true},
        {"a group with one of its layers", {"A", "a2"}, true, "B[b1]", {"B"}, true},
        {"everything", {"A", "B"}, true, "", {}, true},
        {"the icon alone", {"icon"}, true, "A[a1 a2] B[b1]", {"A"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}}));
        auto selection = selectionOf(composition(), c.removed);
        bool removed = false;
        // The icon case is called without the undo check, since it makes no edit and so leaves no
        // step to find.
        if (c.result) {
            expectOneUndoStep("Delete", [&] { removed = selection.removeSelectedGroupsAndLayers(c.selectNext); });
        } else {
            removed = selection.removeSelectedGroupsAndLayers(c.selectNext);
        }
        EXPECT_EQ(removed, c.result);
        EXPECT_EQ(outlineOf(*composition()), c.outline);
        EXPECT_EQ(namesInOrder(selection), c.selected);
    }
}

TEST_F(SelectionEditing, SelectedRowsMoveBeforeTheRowTheyAreDroppedOn) {
    struct Case {
        const char* what;
        std::initializer_list<std::string> moved;
        // The row is counted before anything moves. Layers dropped on a group's own row join the
        // end of the group above, so a1 and a2 on row 4 give A[a3 a1 a2]. On row 0 there is no
        // group above and a new one is made. Moved layers keep their document order, so a3 and a1
        // arrive as a1 a3.
        std::size_t row;
        const char* outline;
    };
    // Rows: 0 A, 1 a1, 2 a2, 3 a3, 4 B, 5 b1, 6 the end.
    const Case cases[] = {
        {"layers down their own group", {"a1", "a2"}, 4, "A[a3 a1 a2] B[b1]"},
        {"layers into another group", {"a3", "a1"}, 5, "A[a2] B[a1 a3 b1]"},
        {"layers to the end", {"a2"}, 6, "A[a1 a3] B[b1 a2]"},
        {"layers above the first group", {"b1", "a2"}, 0, "-[a2 b1] A[a1 a3] B[]"},
        {"a group to the end", {"A"}, 6, "B[b1] A[a1 a2 a3]"},
        {"a group up, its layers staying with it", {"B", "b1"}, 0, "B[b1] A[a1 a2 a3]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(compositionWith({{"A", {"a1", "a2", "a3"}}, {"B", {"b1"}}}));
        auto selection = selectionOf(composition(), c.moved);
        // A move keeps the same members in the document and only changes their places, so the
        // selection must compare equal to this copy afterwards.
        const auto before = selection;
        expectOneUndoStep("Reorder", [&] { selection.moveSelectedGroupsAndLayers(c.row); });
        EXPECT_EQ(outlineOf(*composition()), c.outline);
        EXPECT_EQ(selection, before);
    }
}

TEST_F(SelectionEditing, PastedOrDraggedMembersMoveOrInsert) {
    // The document's own members of those names, in the order named.
    const auto own = [](const auto& members, std::initializer_list<const char*> names) {
        using Member = typename std::decay_t<decltype(members)>::value_type::element_type;
        // The items point at members already in the document, so the cases below expect them to
        // move and not to appear twice.
        std::vector<PasteboardMemberItem<Member>> items;
        for (const auto* name : names) {
            for (const auto& member : members) {
                if (member->name() == name) items.push_back({member, std::nullopt});
            }
        }
        return PasteboardMembers{{}, items};
    };
    // These layers are made on the spot and belong to no document, so they have to be inserted
    // where own members would be moved.
    const auto newLayers = [](std::initializer_list<const char*> names) {
        PasteboardMembers::LayerItems items;
        for (const auto* name : names) items.push_back({Layer::make(name), std::nullopt});
        return PasteboardMembers{{}, items};
    };
    const auto newGroup = [](const char* name, std::initializer_list<const char*> layers) {
        IconComposition::LayerList list;
        for (const auto* layer : layers) list.push_back(Layer::make(layer));
        return PasteboardMembers{{}, PasteboardMembers::GroupItems{{Group::make(name, list), std::nullopt}}};
    };
    // The payload is a function because each case opens its own document in the loop; the members
    // it should carry do not exist while the table is built.
    struct Case {
        const char* what;
        std::function<PasteboardMembers(const IconComposition&)> payload;
        // The position is counted before the members are taken out. Moving a1 to {0, 2} in A[a1
        // a2] means behind a2 and gives A[a2 a1], although only one layer is left in A at that
        // moment.
        P position;
        const char* outline;
        Names selected;
    };
    // The position decides what the payload becomes. Layers without a layer index get a new group
    // at that place. Groups with a layer index are dissolved: B dropped at {0, 1} gives its b1 to
    // A and disappears. Layers taken one by one leave their group standing, even empty, as in A[].
    const Case cases[] = {
        {"own layers down their group",
         [&](auto& c) { return own(c.flattenedLayers(), {"a1"}); },
         {0, 2},
         "A[a2 a1] B[b1]",
         {"a1"}},
        {"own layers into another group",
         [&](auto& c) {
             return own(c.flattenedLayers(), {"a2", "a1"});
         },
         {1, 1},
         "A[] B[b1 a2 a1]",
         {"a2", "a1"}},
        {"own layers into a new group",
         [&](auto& c) { return own(c.flattenedLayers(), {"b1"}); },
         {1, std::nullopt},
         "A[a1 a2] -[b1] B[]",
         {"b1"}},
        {"new layers",
         [&](auto&) {
             return newLayers({"n1", "n2"});
         },
         {1, 0},
         "A[a1 a2] B[n1 n2 b1]",
         {"n1", "n2"}},
        {"own groups reorder",
         [&](auto& c) { return own(c.groups(), {"A"}); },
         {2, std::nullopt},
         "B[b1] A[a1 a2]",
         {"A"}},
        {"a new group", [&](auto&) { return newGroup("N", {"n1"}); }, {1, std::nullopt}, "A[a1 a2] N[n1] B[b1]", {"N"}},
        {"groups dropped inside a group give their layers",
         [&](auto& c) { return own(c.groups(), {"B"}); },
         {0, 1},
         "A[a1 b1 a2]",
         {"b1"}},
        {"new groups dropped inside a group",
         [&](auto&) {
             return newGroup("N", {"n1", "n2"});
         },
         {1, 1},
         "A[a1 a2] B[b1 n1 n2]",
         {"n1", "n2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}}));
        // The icon is selected first, so the selection checked below can only come from the move
        // or insert.
        auto selection = selectionOf(composition(), {"icon"});
        expectOneUndoStep("Paste", [&] { selection.moveOrInsert(c.payload(*composition()), c.position); });
        EXPECT_EQ(outlineOf(*composition()), c.outline);
        EXPECT_EQ(namesInOrder(selection), c.selected);
    }

    // A group dropped inside itself keeps its layers and its place.
    open(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}}));
    auto selection = selectionOf(composition(), {"icon"});
    // B alone at this place would give up b1, as in the table above. Having A in the payload too
    // stops the whole drop, so b1 stays in B and the selection is left alone.
    selection.moveOrInsert(own(composition()->groups(), {"A", "B"}), {0, 1});
    EXPECT_EQ(outlineOf(*composition()), "A[a1 a2] B[b1]");
    EXPECT_EQ(namesInOrder(selection), Names{"icon"});
}

TEST_F(SelectionEditing, PayloadAssetsJoinTheDocumentFirstUnderFreeNames) {
    // The document and the payload both use the name sun.svg, but for different bytes, so the two
    // files cannot share one entry.
    auto held = layerShowingAsset("held", "sun.svg");
    open(IconComposition::make({Group::make("A", {held})},
                               IconAssetStore({{AssetName("sun.svg"), AssetFile(svgBytes("fff"))}})));
    PasteboardMembers payload;
    payload.assetStore.set(AssetName("sun.svg"), AssetFile(svgBytes("000")));
    payload.members = PasteboardMembers::LayerItems{{layerShowingAsset("pasted", "sun.svg"), std::nullopt}};
    auto selection = selectionOf(composition(), {"held"});
    // The clash is solved by giving the incoming file the name "sun 2.svg". The pasted layer has
    // to be pointed at the new name, or it would show the image of held.
    expectOneUndoStep("Paste", [&] { selection.moveOrInsert(payload, P{0, 1}); });
    const auto pasted = memberNamed(composition(), "pasted").layer();
    EXPECT_EQ(pasted->imageName().effectiveValue(SpecializationSlot::base()), AssetName("sun 2.svg"));
    EXPECT_EQ(held->imageName().effectiveValue(SpecializationSlot::base()), AssetName("sun.svg"));
    EXPECT_EQ(composition()->assetStore().assets.size(), 2u);

    // A position that names no group changes nothing but the assets.
    payload.assetStore = IconAssetStore({{AssetName("moon.svg"), AssetFile(svgBytes("111"))}});
    // The assets are taken in before the position is looked up, so moon.svg stays in the store
    // although there is no group 5.
    selection.moveOrInsert(payload, P{5, 0});
    EXPECT_EQ(outlineOf(*composition()), "A[held pasted]");
    EXPECT_TRUE(composition()->assetStore()[AssetName("moon.svg")].has_value());
}

TEST(SelectionMovability, GroupsWithLayersOfOtherGroupsCannotBeDragged) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    struct Case {
        std::initializer_list<std::string> members;
        bool movable;
    };
    // A group carries its own layers, so A with a1 is still one thing to drag, while b1 would have
    // to come out of another group. The icon blocks the drag in each combination. An empty
    // selection counts as movable.
    const Case cases[] = {
        {{}, true},           {{"a1", "b1"}, true}, {{"A", "B"}, true},      {{"A", "a1"}, true},
        {{"A", "b1"}, false}, {{"icon"}, false},    {{"icon", "a1"}, false},
    };
    for (const auto& c : cases) {
        const auto selection = selectionOf(composition, c.members);
        EXPECT_EQ(selection.isSelectionMovable(), c.movable) << ::testing::PrintToString(namesInOrder(selection));
    }
    // A member that left the document cannot be dragged either.
    auto stale = selectionOf(composition, {"b1"});
    // The selection was made before this and still refers to b1, so movability has to be checked
    // against the document as it is now.
    memberNamed(composition, "b1").layer()->removeFromGroup();
    EXPECT_FALSE(stale.isSelectionMovable());
}

} // namespace
} // namespace facetry
