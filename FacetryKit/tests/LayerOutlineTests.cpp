// The layer list's outline without widgets: its tree, its selection, its
// context menu, its rows, its drags and drops, and the list around it.

#include <gtest/gtest.h>

#include <FacetryKit/LayerOutline.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PasteboardMembers.h>

#include <DKFoundation/DKFileManager.h>

#include "PasteboardTestSupport.h"
#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using testing::compositionWith;
using testing::memberNamed;
using testing::outlineOf;
using testing::selectionOf;

// Stands in for a window: the selection, the error and the beeps are plain fields here, handed to
// the coordinator through bindings and a callback, so a test can read back what the coordinator
// wrote. openOutline has to run before item, dragOf or the coordinator is used, as the coordinator
// starts out null.
class LayerOutlineTest : public testing::SelectionDocumentTest {
protected:
    // May be called again within a test to swap the composition, as the tree test does. The
    // previous coordinator is detached first, while the composition it belongs to is still open.
    void openOutline(std::shared_ptr<IconComposition> composition) {
        // The composition holds its delegate: an outline that goes lets go of it.
        if (coordinator) coordinator->detach();
        // The parameter is moved from here and also hides the fixture's method of the same name,
        // which is why the next line asks this->composition() and not the parameter.
        open(std::move(composition));
        // Each outline starts with the icon row selected, so a test that reports that same row as
        // selected expects no write.
        window = selectionOf(this->composition(), {"icon"});
        // The bindings capture this and read the fields when asked, so a test may assign window
        // directly and the coordinator sees the new value at its next read.
        coordinator = LayerOutlineCoordinator::make(
            {document, initialViewerState(), selectionBinding(),
             dk::Binding<std::optional<DKError>>([this] { return error; },
                                                 [this](std::optional<DKError> e) { error = e; }),
             [this] { ++beeps; }, general});
        // Assigned once the coordinator exists, so inserted records the groups reported from here
        // on, in the order they were reported.
        coordinator->onGroupInserted = [this](const auto& group) { inserted.push_back(group); };
    }
    // The coordinator is detached before the base class tears down what it was attached to. The
    // check covers a test that never opened an outline.
    void TearDown() override {
        if (coordinator) coordinator->detach();
        general->releaseGlobally();
        SelectionDocumentTest::TearDown();
    }
    // The setter counts calls, not changes: writing an equal value would still raise writes.
    // Direct assignments to window are not counted, so writes measures what came through the
    // binding alone.
    dk::Binding<IconMemberSelection> selectionBinding() {
        return dk::Binding<IconMemberSelection>([this] { return window; },
                                                [this](IconMemberSelection value) {
                                                    window = value;
                                                    ++writes;
                                                });
    }
    // Looks the name up in the composition as it is now, so an item asked for after an edit
    // reflects that edit, and a renamed member is no longer found under its old name.
    OutlineItem item(const std::string& name) { return LayerOutline::item(memberNamed(composition(), name)); }
    // A drag of the named rows out of this document, as the outline writes it.
    std::shared_ptr<DKPasteboard> dragOf(std::initializer_list<std::string> names) {
        // The writer's result is dereferenced without a check below, so the names must belong to
        // groups or layers: the icon row has no writer and would leave nothing to dereference.
        auto pasteboard = DKPasteboard::withUniqueName();
        std::vector<DKPasteboardItem> items;
        for (const auto& name : names) items.push_back(*coordinator->pasteboardWriter(item(name)));
        pasteboard->writeItems(items);
        // Keeps the pasteboard alive for the rest of the test, so dropping the returned pointer
        // after a single acceptDrop does not end it.
        drags.push_back(pasteboard);
        return pasteboard;
    }

    // A placeholder over an empty composition, which openOutline replaces with a selection in the
    // opened one.
    IconMemberSelection window{IconComposition::make()};
    std::shared_ptr<LayerOutlineCoordinator> coordinator;
    std::shared_ptr<DKPasteboard> general = DKPasteboard::withUniqueName();
    std::vector<std::shared_ptr<DKPasteboard>> drags;
    std::vector<std::shared_ptr<IconComposition::Group>> inserted;
    std::optional<DKError> error;
    // writes is compared with exact counts, so an echo of the selection shows up as one write too
    // many even when the value written is the same.
    int beeps = 0, writes = 0;
};

TEST_F(LayerOutlineTest, TheTreeIsTheIconItsGroupsAndTheirLayers) {
    openOutline(compositionWith({{"A", {"a1"}}, {"B", {}}}));
    const auto root = composition();
    // A null parent stands for the level above the rows. It has one child, the composition itself,
    // which is the icon row.
    EXPECT_EQ(LayerOutline::numberOfChildren(nullptr, root), 1u);
    EXPECT_EQ(LayerOutline::child(0, nullptr, root), root);
    EXPECT_EQ(LayerOutline::numberOfChildren(root, root), 2u);
    EXPECT_EQ(LayerOutline::child(1, root, root), item("B"));
    struct Row {
        std::string name;
        std::size_t children;
        bool expandable, disclosure;
        double height;
    };
    // Being expandable and showing the disclosure control are separate: the icon row is expandable
    // without the control, and the empty group B is expandable with no children. A layer shows the
    // control yet cannot expand, and its row is 42 high, not 32.
    const Row rows[] = {{"icon", 2, true, false, 32},
                        {"A", 1, true, true, 32},
                        {"B", 0, true, true, 32},
                        {"a1", 0, false, true, 42}};
    for (const Row& row : rows) {
        EXPECT_EQ(LayerOutline::numberOfChildren(item(row.name), root), row.children) << row.name;
        EXPECT_EQ(LayerOutline::isExpandable(item(row.name)), row.expandable) << row.name;
        EXPECT_EQ(LayerOutline::showsDisclosureControl(item(row.name)), row.disclosure) << row.name;
        EXPECT_EQ(LayerOutline::rowHeight(item(row.name)), row.height) << row.name;
    }
    // With no groups the icon row is still the parent asked about, and it has zero children.
    openOutline(compositionWith({}));
    EXPECT_EQ(LayerOutline::numberOfChildren(composition(), composition()), 0u);
}

TEST_F(LayerOutlineTest, RowSelectionAndWindowSelectionFollowEachOtherWithoutEchoes) {
    openOutline(compositionWith({{"A", {"a1", "a2"}}, {"B", {}}}));
    // The icon is what openOutline selected, so reporting it again must not reach the binding.
    coordinator->rowSelectionDidChange({item("icon")});
    EXPECT_EQ(writes, 0);
    coordinator->rowSelectionDidChange({item("a2"), item("B")});
    EXPECT_EQ(window, selectionOf(composition(), {"a2", "B"}));
    EXPECT_EQ(writes, 1);
    // The same two members in the other order: the comparison ignores order, so writes stays at 1.
    coordinator->rowSelectionDidChange({item("B"), item("a2")});
    EXPECT_EQ(writes, 1);
    // The rows come back as a2, then B, although the last report named B first.
    EXPECT_EQ(coordinator->itemsToSelect(), (std::vector<OutlineItem>{item("a2"), item("B")}));
}

TEST_F(LayerOutlineTest, TheContextMenuActsOnTheSelectionOrOnTheClickedRowAlone) {
    openOutline(compositionWith({{"A", {"a1", "a2"}}, {"B", {}}}));
    // Assigned past the binding, as a selection made elsewhere in the window would be; the menu
    // has to read it afresh.
    window = selectionOf(composition(), {"A", "B"});
    // No clicked row gives an empty menu, even though two groups are selected.
    EXPECT_TRUE(coordinator->contextMenu(nullptr).empty());
    // a1 lies outside the selection, so the menu acts on a1 alone although its parent A is
    // selected.
    const auto onRow = coordinator->contextMenu(item("a1"));
    const auto deleteItem = std::find_if(onRow.begin(), onRow.end(), [](const auto& i) { return i.title == "Delete"; });
    // Stops the test when there is no such item, since performing the end iterator would be
    // undefined.
    ASSERT_NE(deleteItem, onRow.end());
    deleteItem->perform();
    EXPECT_EQ(outlineOf(*composition()), "A[a2] B[]");
    // Deleting an unselected row leaves the selection as it was.
    EXPECT_EQ(window, selectionOf(composition(), {"A", "B"}));
    // A selected row: the whole selection.
    const auto onSelection = coordinator->contextMenu(item("B"));
    std::find_if(onSelection.begin(), onSelection.end(), [](const auto& i) { return i.title == "Delete"; })->perform();
    EXPECT_EQ(outlineOf(*composition()), "");
}

TEST_F(LayerOutlineTest, InsertingAGroupTellsTheOutlineToExpandIt) {
    openOutline(compositionWith({{"A", {}}}));
    const auto group = IconComposition::Group::make("New");
    // The group goes straight into the composition, not through the coordinator, so the callback
    // fires only if the coordinator hears of changes made elsewhere. That is also why a
    // coordinator has to be detached.
    composition()->insertGroup(group, 0);
    EXPECT_EQ(inserted, (std::vector<std::shared_ptr<IconComposition::Group>>{group}));
}

TEST_F(LayerOutlineTest, DragsOfRowsReorderDuplicateOrAddAndRefuseLayerTargets) {
    openOutline(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}, {"C", {}}}));
    // The icon row cannot be dragged: it yields no writer, and so nothing to put on a pasteboard.
    EXPECT_FALSE(coordinator->pasteboardWriter(composition()));

    struct Case {
        std::vector<std::string> dragged;
        std::string target; // "" for the root
        // -1 means a drop on the target row itself; 0 or more is a position among the target's
        // children.
        std::int64_t childIndex;
        // Asks for a copy where a move would be chosen: the first two cases differ in nothing else
        // and give move and copy.
        bool copyOnly;
        DragOperation operation;
    };
    // Layers may go onto another group but not onto a layer. A group may not be dropped onto
    // itself, nor into a target that is among the dragged rows, as with A and B dropped into B. A
    // onto C is a move, and so is A onto the root or the icon row.
    const Case cases[] = {
        {{"a1"}, "B", -1, false, DragOperation::move},    {{"a1"}, "B", -1, true, DragOperation::copy},
        {{"a1"}, "b1", -1, false, DragOperation::none},   {{"A"}, "A", -1, false, DragOperation::none},
        {{"A", "B"}, "B", 0, false, DragOperation::none}, {{"A"}, "C", -1, false, DragOperation::move},
        {{"A"}, "", 0, false, DragOperation::move},       {{"A"}, "icon", -1, false, DragOperation::move},
    };
    // Validating must change nothing: the cases share one composition, and the first accepted drop
    // below still finds a1 in A.
    for (const Case& c : cases) {
        auto drag = DKPasteboard::withUniqueName();
        std::vector<DKPasteboardItem> items;
        for (const auto& name : c.dragged) items.push_back(*coordinator->pasteboardWriter(item(name)));
        drag->writeItems(items);
        // A null item is how the outline names the root, and it is treated as a valid target here.
        const OutlineItem target = c.target.empty() ? nullptr : item(c.target);
        EXPECT_EQ(coordinator->validateDrop(*drag, target, c.childIndex, c.copyOnly), c.operation) << c.target;
        drag->releaseGlobally();
    }

    // A drop on the group row appends: B goes from [b1] to [b1 a1], and A keeps a2.
    EXPECT_TRUE(coordinator->acceptDrop(*dragOf({"a1"}), item("B"), -1, false));
    EXPECT_EQ(outlineOf(*composition()), "A[a2] B[b1 a1] C[]");
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Reorder");
    // With copyOnly set, C stays where it is and its copy goes in front of the first group, so a
    // drop of a group on the icon row lands at index 0.
    EXPECT_TRUE(coordinator->acceptDrop(*dragOf({"C"}), composition(), -1, true));
    EXPECT_EQ(outlineOf(*composition()), "C[] A[a2] B[b1 a1] C[]");
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Duplicate");
    EXPECT_FALSE(coordinator->acceptDrop(*dragOf({"a2"}), item("b1"), -1, false));
    // A refused drop must leave no undo name waiting, or the next unrelated edit could be labelled
    // with it.
    EXPECT_FALSE(document->pendingUndoActionName());
}

TEST_F(LayerOutlineTest, RowsFromAnotherDocumentAreAddedAsCopies) {
    openOutline(compositionWith({{"A", {"a1"}}}));
    // A second document has its own id, and that id travels with the dragged item.
    auto other = IconDocument::make();
    other->setIconComposition(compositionWith({{"X", {"x1"}}}));
    auto drag = DKPasteboard::withUniqueName();
    drag->writeItems({asPasteboardMemberItem(other->iconComposition()->groups()[0], other->id()).asPasteboardItem()});
    // copyOnly is false and the answer is still copy: the item carries the other document's id, so
    // there is nothing here to move. Index 1 under the root is the place after A.
    EXPECT_EQ(coordinator->validateDrop(*drag, nullptr, 1, false), DragOperation::copy);
    EXPECT_TRUE(coordinator->acceptDrop(*drag, nullptr, 1, false));
    EXPECT_EQ(outlineOf(*composition()), "A[a1] X[x1]");
    settle();
    // The same drop is named Add when the rows come from elsewhere, where rows of this document
    // give Reorder or Duplicate.
    EXPECT_EQ(undoManager->undoActionName(), "Add");
    drag->releaseGlobally();
}

TEST_F(LayerOutlineTest, ImagesDroppedOnTheIconRowFillANewGroupAfterTheLast) {
    openOutline(compositionWith({{"A", {"a1"}}}));
    auto drag = DKPasteboard::withUniqueName();
    drag->writeItems({testing::pngItem()});
    EXPECT_EQ(coordinator->validateDrop(*drag, composition(), -1, false), DragOperation::copy);
    // A layer refuses images just as it refuses dragged rows.
    EXPECT_EQ(coordinator->validateDrop(*drag, item("a1"), -1, false), DragOperation::none);
    EXPECT_TRUE(coordinator->acceptDrop(*drag, composition(), -1, false));
    // Checked with ASSERT because the next line indexes the second group.
    ASSERT_EQ(composition()->groups().size(), 2u);
    EXPECT_EQ(composition()->groups()[1]->layers().size(), 1u);
    // The group made for the images is reported like one inserted by hand, so the outline is told
    // to expand it.
    EXPECT_EQ(inserted.size(), 1u);
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Add");
    // Onto a group row: appended to that group.
    EXPECT_TRUE(coordinator->acceptDrop(*drag, item("A"), -1, false));
    // The pasteboard is used a second time, and A, still the first group, grows from one layer to
    // two.
    EXPECT_EQ(composition()->groups()[0]->layers().size(), 2u);
    drag->releaseGlobally();
}

TEST_F(LayerOutlineTest, RowsShowNamesEyesAndSubduedHiddenMembers) {
    openOutline(compositionWith({{"A", {"a1"}}}));
    std::map<std::string, SelectableIconMember> members;
    // Members are looked up once, before a1 is given an empty name below; a later lookup by that
    // name would no longer find it.
    for (const char* name : {"icon", "A", "a1"}) members.emplace(name, memberNamed(composition(), name));
    // Builds a new row on every call, so each expectation reads the members as they are after the
    // edits before it.
    const auto row = [&](const std::string& name) {
        return LayerRow{composition(), members.at(name), initialViewerState(), std::nullopt};
    };
    EXPECT_EQ(row("icon").name(), "Icon");
    EXPECT_FALSE(row("icon").editableName());
    // The icon has no eye even when hovered, and the line above shows that its name cannot be
    // edited.
    EXPECT_FALSE(row("icon").eyeSymbol(true));
    EXPECT_EQ(row("a1").eyeSymbol(false), std::nullopt);
    EXPECT_EQ(row("a1").eyeSymbol(true), "eye");
    // Written through the row's own binding, as a click on the eye would. A hidden member then
    // shows the struck-out eye without being hovered.
    row("A").hiddenBinding()->setValue(true);
    EXPECT_EQ(row("A").eyeSymbol(false), "eye.slash");
    // A visible layer in a hidden group: no eye until hovered, but subdued unless selected.
    EXPECT_EQ(row("a1").eyeSymbol(false), std::nullopt);
    EXPECT_TRUE(row("a1").isSubdued(false));
    EXPECT_FALSE(row("a1").isSubdued(true));
    // An empty name is not shown as an empty row: the row falls back to the localized default for
    // layers.
    row("a1").editableName()->setValue("");
    EXPECT_EQ(row("a1").name(), IconComposition::Layer::localizedDefaultName());

    std::optional<SelectableIconMember> hovered;
    const dk::Binding<std::optional<SelectableIconMember>> hover([&] { return hovered; },
                                                                 [&](auto value) { hovered = value; });
    // Hovering over a group row leaves the binding alone; the layer row below sets it, and clears
    // it when the pointer goes.
    row("A").hover(hover, true);
    EXPECT_FALSE(hovered);
    row("a1").hover(hover, true);
    EXPECT_EQ(hovered, members.at("a1"));
    row("a1").hover(hover, false);
    EXPECT_FALSE(hovered);
}

TEST_F(LayerOutlineTest, ARowsLookChangesWithWhatItDrawsAndWithNothingElse) {
    openOutline(compositionWith({{"A", {"a1", "a2"}}}));
    // A copy of the store, filled here and then put back with setAssetStore; changing the copy
    // alone would not reach the composition.
    auto store = composition()->assetStore();
    for (const char* name : {"one.svg", "two.svg"}) {
        // The second letter tells the names apart: one.svg gets a rectangle 8 wide, two.svg one 4
        // wide, so the two files differ in their bytes.
        const std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">") +
                                "<rect width=\"" + (name[1] == 'n' ? "8" : "4") + "\" height=\"8\"/></svg>";
        store.set(AssetName(name), AssetFile(AssetFile::Data(svg.begin(), svg.end())));
    }
    composition()->setAssetStore(store);
    // The edits below are written to the slot the row itself reads; a value set in another slot
    // might not show in the row, and the case would prove nothing.
    const SpecializationSlot slot = initialViewerState().validatedSpecializationSlot();
    const auto a1 = memberNamed(composition(), "a1").layer();
    const auto look = [&] {
        return LayerRow{composition(), SelectableIconMember::layer(a1), initialViewerState(), std::nullopt}.look();
    };
    a1->modifyImageName([&](auto& image) { image.setEffectiveValue(AssetName("one.svg"), slot); });
    // Without image data the thumbnail comparisons below would have no picture to tell apart.
    ASSERT_TRUE(look().imageData);

    struct Case {
        const char* edit;
        std::function<void()> apply;
        bool changesLook, changesThumbnail;
    };
    // The cases run in this order on the same layer and their edits add up. The last one depends
    // on the case before it: it replaces the bytes of two.svg, which a1 shows only since then.
    const Case cases[] = {
        {"position",
         [&] {
             a1->modifyPosition([&](auto& p) {
                 auto v = p.effectiveValue(slot);
                 v.translationInPoints.dx += 5;
                 p.setEffectiveValue(v, slot);
             });
         },
         false, false},
        {"opacity", [&] { a1->modifyOpacity([&](auto& o) { o.setEffectiveValue(0.5, slot); }); }, false, false},
        {"a sibling's name", [&] { memberNamed(composition(), "a2").layer()->setName("other"); }, false, false},
        {"name", [&] { a1->setName("renamed"); }, true, false},
        {"group hidden", [&] { a1->group()->modifyIsHidden([&](auto& h) { h.setEffectiveValue(true, slot); }); }, true,
         false},
        {"hidden", [&] { a1->modifyIsHidden([&](auto& h) { h.setEffectiveValue(true, slot); }); }, true, false},
        {"fill",
         [&] {
             auto fill = a1->fill();
             fill.setEffectiveValue(IconFill::solid(IconColor::sRGB(1, 0, 0, 1)), slot);
             a1->setFill(fill);
         },
         true, true},
        {"image",
         [&] { a1->modifyImageName([&](auto& image) { image.setEffectiveValue(AssetName("two.svg"), slot); }); }, true,
         true},
        {"image's bytes",
         [&] {
             // The image name stays two.svg and only the bytes change, so a thumbnail kept by name
             // alone would go stale here.
             auto replaced = composition()->assetStore();
             const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>";
             replaced.set(AssetName("two.svg"), AssetFile(AssetFile::Data(svg.begin(), svg.end())));
             composition()->setAssetStore(replaced);
         },
         true, true},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, so an edit is compared with the state just before it and not
        // with the first look.
        const LayerRow::Look before = look();
        c.apply();
        const LayerRow::Look after = look();
        EXPECT_EQ(after != before, c.changesLook) << c.edit;
        // A changed thumbnail is a narrower matter than a changed look: renaming or hiding changes
        // the row, yet its picture can be kept.
        EXPECT_EQ(!after.sameThumbnail(before), c.changesThumbnail) << c.edit;
    }
}

TEST_F(LayerOutlineTest, TheListsSpaceKeyButtonsAndFileImport) {
    auto composition = testing::sunDocument();
    openOutline(composition);
    std::optional<SelectableIconMember> peek;
    // The list holds the bindings, so the assignments to window below reach it without building it
    // again.
    const LayerList list{document, selectionBinding(),
                         dk::Binding<std::optional<SelectableIconMember>>([&] { return peek; },
                                                                          [&](auto value) { peek = value; }),
                         initialViewerState()};
    window = selectionOf(composition, {"Rays"});
    // With true the key closes an open peek, and is ignored while there is none. With false it
    // opens a peek on the selected member.
    EXPECT_EQ(list.spaceKey(true), LayerList::KeyPress::ignored);
    EXPECT_EQ(list.spaceKey(false), LayerList::KeyPress::handled);
    EXPECT_EQ(peek, memberNamed(composition, "Rays"));
    EXPECT_EQ(list.spaceKey(true), LayerList::KeyPress::handled);
    EXPECT_FALSE(peek);
    window = selectionOf(composition, {"Rays", "Disc"});
    // Two selected members leave no single one to peek at, so the key is passed on.
    EXPECT_EQ(list.spaceKey(false), LayerList::KeyPress::ignored);

    window = selectionOf(composition, {"icon"});
    EXPECT_FALSE(list.canRemove());
    window = selectionOf(composition, {"icon", "Disc"});
    // The icon alone cannot be removed, but it does not block the removal of what is selected
    // beside it: remove takes Disc and leaves the icon.
    EXPECT_TRUE(list.canRemove());
    list.remove([this] { ++beeps; });
    EXPECT_EQ(outlineOf(*composition), "Sun/Moon[Rays]");
    settle();

    window = selectionOf(composition, {"Rays"});
    list.newGroup();
    ASSERT_EQ(composition->groups().size(), 2u);
    // The new group goes in at index 0 and replaces Rays as the whole selection.
    EXPECT_EQ(window.members(),
              (IconMemberSelection::MemberSet{SelectableIconMember::group(composition->groups()[0])}));
    settle();

    // One unreadable file cancels the whole import.
    const auto before = composition->snapshot();
    ::testing::internal::CaptureStderr();
    // The missing file stands between two good ones, so neither the file read before it nor the
    // one after it may leave a trace in the snapshot.
    list.importFiles({testing::pasteboardFixturePath("assets/disc.svg"), "/nonexistent/picture.png",
                      testing::pasteboardFixturePath("assets/rays.svg")});
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(composition->snapshot(), before);
    // The prefix is compared as literal text, so changing the message or its tag in LayerList
    // means changing it here.
    EXPECT_NE(printed.find("LayerList:50: Failed to import image: "), std::string::npos) << printed;
    list.importFiles(
        {testing::pasteboardFixturePath("assets/disc.svg"), testing::pasteboardFixturePath("assets/rays.svg")});
    // After a successful import the selection consists of the two new layers, one for each file.
    EXPECT_EQ(window.members().size(), 2u);
    EXPECT_EQ(LayerList::allowedContentTypes().front(), "image/svg+xml");
}

} // namespace
} // namespace facetry
