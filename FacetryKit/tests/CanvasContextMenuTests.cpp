// The canvas's context menu as items, and the edit commands behind them: which
// items show and are enabled for a subject, and each command as one named undo
// step that undo takes back, acting on the subject and leaving the window's
// selection on the result.

#include "SelectionTestSupport.h"

#include <gtest/gtest.h>

#include <FacetryKit/CanvasContextMenu.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/PasteboardCommandHandler.h>
#include <FacetryKit/PasteboardMembers.h>
#include <FacetryKit/PasteboardPropertySet.h>

#include <string>
#include <vector>

namespace facetry {
namespace {

using namespace facetry::testing;
using Names = std::vector<std::string>;

// Runs the edit commands by building the menu for a subject, finding an item by title and calling
// its action, then compares the document's outline, the window's selection and the undo name. A
// fresh handler is made for each command, but the handlers share the fixture's document, window
// selection, pasteboard, error and beep counter. What one command copies is therefore there for
// the next to paste. The document starts as G holding a and b, and H holding c.
class CanvasContextMenu : public SelectionDocumentTest {
protected:
    void SetUp() override {
        SelectionDocumentTest::SetUp();
        open(compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}}));
        // Needs the open document, which is why the member starts out null and is filled in here.
        window = IconMemberSelection(composition());
        // A pasteboard of its own keeps the test apart from whatever the user or another test has
        // copied.
        pasteboard = DKPasteboard::withUniqueName();
        pasteboard->clearContents();
        // Styles copied by any test before this one are not ours to paste.
        PasteboardPropertySet::propertiesPasteboard()->clearContents();
    }

    // The subject is what the command acts on; `window` is what the window has selected, and the
    // two may differ. The closures write results back into the fixture, where the test reads them.
    PasteboardCommandHandler handler(std::initializer_list<std::string> subject) {
        return PasteboardCommandHandler{
            selectionOf(composition(), subject),
            dk::Binding<IconMemberSelection>([this] { return window; },
                                             [this](IconMemberSelection value) { window = std::move(value); }),
            false,
            dk::Binding<std::optional<DKError>>([this] { return error; },
                                                [this](std::optional<DKError> value) { error = std::move(value); }),
            initialViewerState(),
            document,
            [this] { ++beeps; },
            pasteboard};
    }

    // The edit section: the items up to the third divider; the arrange section follows.
    static std::vector<MenuItemElement> editSection(const std::vector<MenuItemElement>& items) {
        std::vector<MenuItemElement> section;
        int dividers = 0;
        for (const auto& item : items) {
            section.push_back(item);
            // The divider is added before it is counted, so the third one closes the section. A
            // list with fewer than three comes back whole.
            if (item.isDivider() && ++dividers == 3) break;
        }
        return section;
    }
    static Names titles(const std::vector<MenuItemElement>& items) {
        Names names;
        for (const auto& item : editSection(items)) names.push_back(item.isDivider() ? "-" : item.title);
        return names;
    }
    static Names enabled(const std::vector<MenuItemElement>& items) {
        Names names;
        for (const auto& item : editSection(items)) {
            if (!item.isDivider() && item.isEnabled) names.push_back(item.title);
        }
        return names;
    }
    // The reference points into the caller's list. Calling an action on a list made in the same
    // expression works because that temporary lives to the end of the full expression. A missing
    // title records a failure and yields the first item, so the list must not be empty.
    static const MenuItemElement& itemTitled(const std::vector<MenuItemElement>& items, const std::string& title) {
        for (const auto& item : items) {
            if (item.title == title) return item;
        }
        ADD_FAILURE() << "no item " << title;
        return items.front();
    }

    IconMemberSelection window{nullptr};
    std::optional<DKError> error;
    std::shared_ptr<DKPasteboard> pasteboard;
    // Counts refusals: a command that finds nothing to do adds one.
    int beeps = 0;
};

TEST_F(CanvasContextMenu, TheItemsFollowTheSubjectAndThePasteboard) {
    struct Case {
        std::initializer_list<std::string> subject;
        Names titles;
        Names enabled;
    };
    const Names editItems{"Cut", "Copy", "Paste", "Duplicate", "-", "Delete", "-"};
    const auto with = [&](Names tail) {
        Names all = editItems;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Paste is listed but not enabled, since SetUp emptied the pasteboard. With two layers the
    // style items are gone but their divider stays, which leaves two dividers in a row.
    const Case cases[] = {
        {{"a"}, with({"Copy Style", "-"}), {"Cut", "Copy", "Duplicate", "Delete", "Copy Style"}},
        {{"a", "c"}, with({"-"}), {"Cut", "Copy", "Duplicate", "Delete"}},
        // Groups and layers together make no payload.
        {{"G", "c"}, with({"-"}), {"Delete"}},
        {{"icon"}, with({"Copy Style", "-"}), {"Copy Style"}},
    };
    for (const auto& c : cases) {
        const auto items = canvasContextMenuItems(handler(c.subject));
        SCOPED_TRACE(::testing::PrintToString(titles(items)));
        EXPECT_EQ(titles(items), c.titles);
        EXPECT_EQ(enabled(items), c.enabled);
    }
    // Copying enables Paste; a copied style offers Paste Style to members of its kind.
    itemTitled(canvasContextMenuItems(handler({"a"})), "Copy").action();
    itemTitled(canvasContextMenuItems(handler({"a"})), "Copy Style").action();
    // Asked for b, a different layer, to show that the style copied from a is offered to another
    // member of the same kind.
    const auto items = canvasContextMenuItems(handler({"b"}));
    EXPECT_EQ(enabled(items), (Names{"Cut", "Copy", "Paste", "Duplicate", "Delete", "Copy Style", "Paste Style"}));
    // The copied style came from a layer, so a group gets no Paste Style item.
    EXPECT_EQ(titles(canvasContextMenuItems(handler({"G"}))), with({"Copy Style", "-"}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(CanvasContextMenu, TheArrangeItemsFollowTheEditItems) {
    const auto items = canvasContextMenuItems(handler({"a", "b"}));
    ASSERT_GT(items.size(), editSection(items).size());
    // A std::function, captured by reference, lets the lambda call itself for submenus. The
    // pointer it returns leads into `items`, which has to stay alive while it is used.
    std::function<const MenuItemElement*(const std::vector<MenuItemElement>&)> alignLeft =
        [&](const std::vector<MenuItemElement>& list) -> const MenuItemElement* {
        for (const auto& item : list) {
            if (item.title == "Align Left") return &item;
            if (const auto* child = alignLeft(item.children)) return child;
        }
        return nullptr;
    };
    const MenuItemElement* item = alignLeft(items);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled);
    EXPECT_FALSE(item->shortcut.has_value()) << "context menus carry no shortcuts";
}

TEST_F(CanvasContextMenu, EachEditIsOneNamedUndoStepOnTheSubject) {
    struct Case {
        const char* item;
        std::initializer_list<std::string> windowSelection;
        std::initializer_list<std::string> subject;
        std::string outline;
        Names selectedAfter;
    };
    // Every row starts from the same document because the loop undoes its own edit. In the second
    // row the window keeps a and b while c is deleted, and H stays as an empty group. In the last,
    // the window moves from b to the copy of a.
    const Case cases[] = {
        {"Delete", {"a"}, {"a"}, "G[b] H[c]", {}},
        // A member the menu was opened on outside the selection goes alone.
        {"Delete", {"a", "b"}, {"c"}, "G[a b] H[]", {"a", "b"}},
        {"Cut", {"a"}, {"a"}, "G[b] H[c]", {}},
        {"Duplicate", {"b"}, {"a"}, "G[a a b] H[c]", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + ::testing::PrintToString(Names(c.subject)));
        const auto before = composition()->snapshot();
        window = selectionOf(composition(), c.windowSelection);
        itemTitled(canvasContextMenuItems(handler(c.subject)), c.item).action();
        settle();
        EXPECT_EQ(outlineOf(*composition()), c.outline);
        // Compares the number of selected members, not their names.
        EXPECT_EQ(window.members().size(), c.selectedAfter.size());
        EXPECT_EQ(undoManager->undoActionName(), c.item);
        EXPECT_FALSE(error.has_value());
        undoManager->undo();
        settle();
        // A single undo must bring back the whole snapshot, so a command that registered two steps
        // would fail here.
        EXPECT_EQ(composition()->snapshot(), before);
    }
    // Paste puts the copied layer after the subject and selects it.
    window = selectionOf(composition(), {"c"});
    itemTitled(canvasContextMenuItems(handler({"c"})), "Copy").action();
    // The subject a decides the place: c lands between a and b, while the original stays in H.
    itemTitled(canvasContextMenuItems(handler({"a"})), "Paste").action();
    settle();
    EXPECT_EQ(outlineOf(*composition()), "G[a c b] H[c]");
    EXPECT_EQ(undoManager->undoActionName(), "Paste");
    EXPECT_EQ(namesInOrder(window), Names{"c"});
    EXPECT_EQ(beeps, 0);
}

TEST_F(CanvasContextMenu, CommandsThatFindNothingToDoBeepAndChangeNothing) {
    const auto before = composition()->snapshot();
    // Called on the handler directly, so it is the command itself that refuses and not a disabled
    // menu item. The four refusals are an icon, an empty subject, a group mixed with a layer, and
    // an empty pasteboard.
    handler({"icon"}).deleteSelection();
    handler({}).deleteSelection();
    handler({"G", "a"}).cut();
    handler({"a"}).paste(); // nothing on the pasteboard
    EXPECT_EQ(beeps, 4);
    settle();
    EXPECT_EQ(composition()->snapshot(), before);
    // A refused command must not leave an empty step on the undo stack either.
    EXPECT_FALSE(undoManager->canUndo());
}

TEST_F(CanvasContextMenu, AnUnreadablePastedLayerPastesNothingAndLeavesTheDocumentAsItWas) {
    DKPasteboardItem item;
    // The type is the one for layers, so the paste gets as far as reading the contents and fails
    // there.
    item.setString("{not a layer", layerPasteboardType);
    pasteboard->writeItems({item});
    const auto before = composition()->snapshot();
    window = selectionOf(composition(), {"b"});
    handler({"a"}).paste();
    EXPECT_EQ(beeps, 1);
    settle();
    EXPECT_EQ(composition()->snapshot(), before);
    // The paste acted on its subject, which stays the window's selection.
    EXPECT_EQ(namesInOrder(window), Names{"a"});
}

} // namespace
} // namespace facetry
