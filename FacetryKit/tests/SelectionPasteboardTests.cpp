// Cut, copy, paste and duplicate of a selection: what is written, where pasted
// members land, what wins, each as one undo step, and members carried into a
// second document with their assets.

#include <gtest/gtest.h>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryModel/ElementSnapshots.h>

#include "PasteboardTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Names = std::vector<std::string>;

// Runs copy, cut, paste and duplicate on small compositions held by a document with an undo
// manager, and judges them by return value, outline, snapshot and undo step. A test opens a
// composition, builds selections in it by member name, copies to a pasteboard and then changes the
// composition from there. A command run inside expectOneUndoStep is also undone and redone, so the
// checks after it look at the redone composition. Selections belong to the composition that was
// open when they were built and have to be built again after open().
class SelectionPasteboard : public SelectionDocumentTest {};

TEST_F(SelectionPasteboard, CopyWritesOnlyAllGroupsOrAllLayers) {
    open(compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}}));
    const auto pasteboard = freshPasteboard();
    struct Case {
        std::initializer_list<std::string> members;
        bool copied;
        std::size_t items;
    };
    // A refused copy also expects 0 items, although a PNG item was written just before it. The
    // empty selection is the odd row: copy answers true and leaves nothing, while "c" with "a"
    // leaves one item per layer, 2.
    const Case cases[] = {
        {{"G", "a"}, false, 0}, {{"icon"}, false, 0},  {{"icon", "a"}, false, 0},
        {{"c", "a"}, true, 2},  {{"H", "G"}, true, 2}, {{}, true, 0},
    };
    for (const auto& c : cases) {
        auto selection = selectionOf(composition(), c.members);
        SCOPED_TRACE(::testing::PrintToString(namesInOrder(selection)));
        // Gives the pasteboard earlier contents, so that a count of 0 below means copy dropped
        // them and not that there was nothing to begin with.
        pasteboard->writeItems({pngItem()});
        // Duplicate, Cut and Copy are offered exactly for what copy writes.
        EXPECT_EQ(selection.canDuplicate(), c.copied);
        EXPECT_EQ(selection.copySelection(*pasteboard), c.copied);
        EXPECT_EQ(pasteboard->pasteboardItems().value_or(std::vector<DKPasteboardItem>{}).size(), c.items);
        // Cut removes only what copy wrote, as one undo step.
        pasteboard->clearContents();
        const auto before = composition()->snapshot();
        // The empty selection counts as copied but has no items, so it takes the else branch: its
        // cut answers false and leaves the composition alone.
        if (c.copied && c.items > 0) {
            expectOneUndoStep("Cut", [&] { EXPECT_TRUE(selection.cutSelection(*pasteboard, true)); });
            // expectOneUndoStep ends on the redo, so the members are gone again at this point.
            EXPECT_NE(composition()->snapshot(), before);
            EXPECT_EQ(pasteboard->pasteboardItems().value_or(std::vector<DKPasteboardItem>{}).size(), c.items);
        } else {
            EXPECT_FALSE(selection.cutSelection(*pasteboard, true));
            EXPECT_EQ(composition()->snapshot(), before);
        }
        // The cut removed members that later rows look up by name, so the next row starts from a
        // fresh composition.
        open(compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}}));
    }
}

TEST_F(SelectionPasteboard, PastedMembersLandNextToTheFirstSelectedMember) {
    struct Case {
        const char* what;
        std::initializer_list<std::string> copied;
        std::initializer_list<std::string> selected;
        bool pasted;
        // The whole list after the paste, in the form outlineOf writes. "-" stands for a member
        // without a name, here the group made to hold layers pasted onto the icon.
        const char* outline;
    };
    // The place follows the first selected member in list order. With "b" and "c" selected that is
    // "b", so the copied "c" lands behind it as G[a b c] and H keeps its own "c". A selected group
    // takes layers at its end: H[c] becomes H[c a].
    const Case cases[] = {
        {"layers after a layer", {"c"}, {"b", "c"}, true, "G[a b c] H[c]"},
        {"layers at the bottom of a group", {"a"}, {"H"}, true, "G[a b] H[c a]"},
        {"layers with the icon selected go into a new group at the top",
         {"a", "c"},
         {"icon"},
         true,
         "-[a c] G[a b] H[c]"},
        {"groups after the group of a layer", {"H"}, {"a"}, true, "G[a b] H[c] H[c]"},
        {"groups with the icon selected go to the top", {"H"}, {"icon"}, true, "H[c] G[a b] H[c]"},
        {"nothing selected pastes no members", {"a"}, {}, false, "G[a b] H[c]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}}));
        const auto pasteboard = freshPasteboard();
        ASSERT_TRUE(selectionOf(composition(), c.copied).copySelection(*pasteboard));
        auto selection = selectionOf(composition(), c.selected);
        bool pasted = false;
        // expectOneUndoStep requires an undo step to exist afterwards, which a paste that changes
        // nothing is not expected to leave, so the refused row calls paste directly.
        if (c.pasted) {
            expectOneUndoStep("Paste", [&] { pasted = selection.paste(*pasteboard); });
        } else {
            pasted = selection.paste(*pasteboard);
        }
        EXPECT_EQ(pasted, c.pasted);
        EXPECT_EQ(outlineOf(*composition()), c.outline);
    }
}

TEST_F(SelectionPasteboard, ImagesWinOverMembersAndNeedNoSelection) {
    open(compositionWith({{"G", {"a"}}}));
    const auto pasteboard = freshPasteboard();
    ASSERT_TRUE(selectionOf(composition(), {"a"}).copySelection(*pasteboard));
    pasteboard->writeItems({pngItem()});
    // With nothing selected, members alone would not be pasted, so a paste that succeeds here must
    // have taken the image.
    auto selection = selectionOf(composition(), {});
    EXPECT_TRUE(selection.canPaste(*pasteboard));
    expectOneUndoStep("Paste", [&] { EXPECT_TRUE(selection.paste(*pasteboard)); });
    // The image becomes a new layer at the top of the first group, and the next check wants it to
    // be the selection.
    EXPECT_EQ(outlineOf(*composition()), "G[Image a]");
    EXPECT_EQ(namesInOrder(selection), Names{"Image"});
}

TEST_F(SelectionPasteboard, DuplicatesLandWherePastesWould) {
    auto sun = sunDocument();
    // A second group makes the place of the copy visible: directly behind its original, not at the
    // end of the list.
    sun->appendGroup(IconComposition::Group::make("Other"));
    open(sun);
    auto groupSelection = selectionOf(composition(), {"Sun/Moon"});
    expectOneUndoStep("Duplicate", [&] { EXPECT_TRUE(groupSelection.duplicateSelection()); });
    EXPECT_EQ(outlineOf(*composition()), "Sun/Moon[Rays Disc] Sun/Moon[Rays Disc] Other[]");
    // The copy is selected, and names the same assets, whose bytes are equal.
    ASSERT_EQ(groupSelection.orderedMembers().size(), 1u);
    const auto copy = groupSelection.orderedMembers().front().group();
    // Compares pointers, so the selected member is the very group now listed at index 1; the next
    // check compares contents instead.
    EXPECT_EQ(copy, composition()->groups()[1]);
    EXPECT_EQ(copy->snapshot(), composition()->groups()[0]->snapshot());
    // Still the two assets of the original: a duplicate inside one document refers to the existing
    // files and adds none.
    EXPECT_EQ(composition()->assetStore().assets.size(), 2u);

    auto layerSelection = selectionOf(composition(), {"Disc"});
    // Both groups are now named "Sun/Moon", so the layers are taken by index from the first one.
    // They are given bottom first to show that the order of the copies comes from the list.
    layerSelection.setMembers({SelectableIconMember::layer(composition()->groups()[0]->layers()[1]),
                               SelectableIconMember::layer(composition()->groups()[0]->layers()[0])});
    expectOneUndoStep("Duplicate", [&] { EXPECT_TRUE(layerSelection.duplicateSelection()); });
    EXPECT_EQ(outlineOf(*composition()), "Sun/Moon[Rays Rays Disc Disc] Sun/Moon[Rays Disc] Other[]");
    // Counting down the list, the group is 0, Rays 1, the copies of Rays and Disc 2 and 3, and the
    // old Disc 4. Both copies land together behind Rays, the first selected layer, and become the
    // selection.
    EXPECT_EQ(layerSelection.flatMemberIndexes(), (FlatIndexSet{2, 3}));

    // Nothing to duplicate: an empty selection copies no layers and pastes nothing.
    auto nothing = selectionOf(composition(), {});
    // The query says yes for an empty selection while the command says no, so the return value of
    // duplicateSelection is what tells whether anything happened.
    EXPECT_TRUE(nothing.canDuplicate());
    EXPECT_FALSE(nothing.duplicateSelection());
    EXPECT_FALSE(selectionOf(composition(), {"Other", "Rays"}).duplicateSelection());
}

TEST_F(SelectionPasteboard, PasteIsOfferedForMemberTypesAndImagesOnly) {
    open(compositionWith({{"G", {"a"}}}));
    const auto selection = selectionOf(composition(), {"a"});
    struct Case {
        const char* what;
        std::string type;
        std::string payload;
        bool offered;
    };
    // For the two member types the type alone is enough, so "{}" is offered. For text the content
    // decides: "hello" is not offered, an SVG document is.
    const Case cases[] = {
        {"a group item without assets", groupPasteboardType, "{}", true},
        {"a layer item", layerPasteboardType, "{}", true},
        {"plain text", DKPasteboardTypeString, "hello", false},
        {"an SVG document as text", DKPasteboardTypeString, "<svg viewBox='0 0 8 8'></svg>", true},
        {"a file", DKPasteboardTypeFileURL, "file:///tmp/x.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pasteboard = freshPasteboard();
        pasteboard->setString(c.payload, c.type);
        EXPECT_EQ(selection.canPaste(*pasteboard), c.offered);
    }
    // Offered, but the reader refuses an item without assets: nothing changes.
    const auto pasteboard = freshPasteboard();
    pasteboard->setString(R"({"name":"g","layers":[]})", groupPasteboardType);
    // A copy to paste with, so that the untouched selection remains to compare against.
    auto pasting = selection;
    const auto before = composition()->snapshot();
    EXPECT_FALSE(pasting.paste(*pasteboard));
    EXPECT_EQ(composition()->snapshot(), before);
    EXPECT_EQ(pasting, selection);
    EXPECT_FALSE(selection.canPaste(*freshPasteboard()));
}

// Members carried into a second document: equal to what was copied, with their
// assets and language variants, a clashing asset name renamed.
TEST_F(SelectionPasteboard, MembersArriveInASecondDocumentEqualToTheOriginal) {
    const auto signs = signDocument();
    const auto original = memberNamed(signs, "Exit / Sortie").layer();
    const auto pasteboard = freshPasteboard();
    ASSERT_TRUE(selectionOf(signs, {"Exit / Sortie"}).copySelection(*pasteboard));

    auto target = compositionWith({{"T", {"t"}}});
    // Puts a file with other bytes under the name the copied layer uses, which forces the rename
    // checked below.
    target->modifyAssetStore(
        [](IconAssetStore& store) { store.set(AssetName("sign.svg"), AssetFile(svgBytes("000"))); });
    open(target);
    auto selection = selectionOf(composition(), {"t"});
    expectOneUndoStep("Paste", [&] { ASSERT_TRUE(selection.paste(*pasteboard)); });
    const auto pasted = memberNamed(composition(), "Exit / Sortie").layer();
    // The ASSERT inside the lambda leaves only the lambda, so this one is needed to stop the test
    // before the pointer is used.
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted, original);

    // Equal but for the renamed image, whose bytes and variants came along.
    const auto base = SpecializationSlot::base();
    // "sign.svg" is taken in the target, so the copy gets " 2" ahead of the extension and the base
    // entry of the layer follows. "sign-dark.svg" is free and keeps its name.
    EXPECT_EQ(pasted->imageName().effectiveValue(base), AssetName("sign 2.svg"));
    EXPECT_EQ(pasted->imageName().effectiveValue(darkSlot), AssetName("sign-dark.svg"));
    EXPECT_EQ(composition()->assetStore()[AssetName("sign 2.svg")], signs->assetStore()[AssetName("sign.svg")]);
    EXPECT_EQ(composition()->assetStore()[AssetName("sign-dark.svg")], signs->assetStore()[AssetName("sign-dark.svg")]);
    EXPECT_EQ(composition()->assetStore()[AssetName("sign.svg")], AssetFile(svgBytes("000")));
    // The image name is the one expected difference. Putting the original back lets the snapshots
    // be compared whole.
    pasted->setImageName(original->imageName());
    EXPECT_EQ(pasted->snapshot(), original->snapshot());

    // A group, without clashes, keeps every name.
    const auto sun = sunDocument();
    ASSERT_TRUE(selectionOf(sun, {"Sun/Moon"}).copySelection(*pasteboard));
    // With the icon selected a pasted group goes to the top, which is why front() finds it below.
    auto icon = selectionOf(composition(), {"icon"});
    ASSERT_TRUE(icon.paste(*pasteboard));
    EXPECT_EQ(composition()->groups().front()->snapshot(), sun->groups().front()->snapshot());
    for (const char* name : {"rays.svg", "disc.svg"}) {
        EXPECT_EQ(composition()->assetStore()[AssetName(name)], sun->assetStore()[AssetName(name)]) << name;
    }
}

} // namespace
} // namespace facetry
