// The arrange commands and the edit commands of a window, and the menu sections
// that offer them.

#include <gtest/gtest.h>

#include <FacetryKit/ArrangeCommandHandler.h>
#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryKit/MenuContent.h>
#include <FacetryKit/PasteboardCommandHandler.h>
#include <FacetryKit/PasteboardPropertySet.h>

#include "PasteboardTestSupport.h"
#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using testing::compositionWith;
using testing::memberNamed;
using testing::outlineOf;
using testing::selectionOf;
using Handler = ArrangeCommandHandler;
using Axis = Handler::Axis;
using Direction = Handler::OrderDirection;
using Amount = Handler::OrderAmount;

// An SVG asset of the given width and height.
AssetFile boxAsset(double width, double height) {
    // The rect fills the whole canvas, so the drawn artwork is as large as the stated width and
    // height.
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
                             std::to_string(height) + "'><rect width='100%' height='100%'/></svg>";
    return AssetFile(AssetFile::Data(text.begin(), text.end()));
}

// x and y are the translation given to the layer, not the corner of its frame. Tests that need a
// frame's place measure it with frameOf().
struct Box {
    std::string name;
    double width, height, x, y;
};

// Puts the boxes, in list order, into one group named G. Each layer finds its artwork through the
// asset name built from the box's name, so the names in a list must differ.
std::shared_ptr<IconComposition> boxes(const std::vector<Box>& list) {
    IconComposition::LayerList layers;
    IconAssetStore store;
    for (const Box& box : list) {
        const std::string asset = box.name + ".svg";
        store.set(AssetName(asset), boxAsset(box.width, box.height));
        auto layer = testing::layerShowingAsset(box.name, asset);
        layer->setPosition(SpecializableProperty<IconPosition>(IconPosition({box.x, box.y}, 1)));
        layers.push_back(layer);
    }
    return IconComposition::make({IconComposition::Group::make("G", layers)}, store);
}

// Fixture for commands that act on the open document. Handlers and frames are taken afresh from
// the current composition on each call, so a test can run a command and then measure its effect
// with the same helpers.
class ArrangeCommands : public testing::SelectionDocumentTest {
protected:
    Handler handlerFor(std::initializer_list<std::string> names) {
        return Handler{selectionOf(composition(), names), initialViewerState(), document};
    }
    GXRect frameOf(const std::string& name) {
        const auto layer = memberNamed(composition(), name).layer();
        // The handler is needed here for its geometry context alone, so an empty selection will
        // do. The layer must have an alignment frame, because the result is dereferenced without a
        // check.
        return *layer->alignmentFrame(handlerFor({}).geometryContext());
    }
};

TEST_F(ArrangeCommands, AlignPutsEachFramesPointAtTheFractionOnTheUnionsPoint) {
    for (const Axis axis : {Axis::horizontal, Axis::vertical}) {
        for (const double fraction : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(::testing::Message() << "axis " << int(axis) << " fraction " << fraction);
            // Aligning moves the layers, so each pass opens a new composition and starts from the
            // same places.
            open(boxes({{"a", 20, 10, -100, 30}, {"b", 30, 40, 60, -50}, {"c", 10, 20, 10, 0}}));
            const auto point = [&](const GXRect& r) {
                return axis == Axis::horizontal ? r.minX() + r.width() * fraction : r.minY() + r.height() * fraction;
            };
            // The union has to be measured before align() runs, since the moved frames would give
            // another one. Layer c is not selected: it must neither widen the union nor move.
            const GXRect united = frameOf("a").unionWith(frameOf("b"));
            const GXRect untouched = frameOf("c");
            handlerFor({"a", "b"}).align(axis, fraction);
            EXPECT_NEAR(point(frameOf("a")), point(united), 1e-9);
            EXPECT_NEAR(point(frameOf("b")), point(united), 1e-9);
            EXPECT_EQ(frameOf("c"), untouched);
        }
    }
}

TEST_F(ArrangeCommands, AlignLeftAndCenterOfTwoFrames) {
    open(boxes({{"a", 20, 20, 0, 0}, {"b", 30, 30, 0, 0}}));
    // Frames from x 10 (width 20) and x 50 (width 30), wherever the layers' origin lies.
    const double offsetA = 10 - frameOf("a").minX(), offsetB = 50 - frameOf("b").minX();
    const auto layerA = memberNamed(composition(), "a").layer(), layerB = memberNamed(composition(), "b").layer();
    // The offsets were measured while both translations were zero, so setting them as translations
    // puts the left edges at 10 and 50.
    layerA->setPosition(SpecializableProperty<IconPosition>(IconPosition({offsetA, 0}, 1)));
    layerB->setPosition(SpecializableProperty<IconPosition>(IconPosition({offsetB, 0}, 1)));
    ASSERT_NEAR(frameOf("a").minX(), 10, 1e-9);
    ASSERT_NEAR(frameOf("b").minX(), 50, 1e-9);
    // The frames span 10 to 30 and 50 to 80, so their union runs from 10 to 80 and its centre is
    // 45.
    handlerFor({"a", "b"}).align(Axis::horizontal, 0.5);
    EXPECT_NEAR(frameOf("a").midX(), 45, 1e-9);
    EXPECT_NEAR(frameOf("b").midX(), 45, 1e-9);
    handlerFor({"a", "b"}).align(Axis::horizontal, 0);
    EXPECT_NEAR(frameOf("a").minX(), frameOf("b").minX(), 1e-9);
}

TEST_F(ArrangeCommands, AlignAndDistributeActOnLayersOnly) {
    open(boxes({{"a", 20, 10, -100, 30}, {"b", 30, 40, 60, -50}, {"c", 10, 20, 10, 0}}));
    const auto before = composition()->snapshot();
    // None of these selections consists of layers alone: a group with its own layer, the icon with
    // two layers, a lone group, and nothing. Each must leave the document as it was, even where
    // enough layers are among the members.
    for (const auto& names : {std::vector<std::string>{"G", "a"}, {"icon", "a", "b"}, {"G"}, {}}) {
        Handler handler{IconMemberSelection(composition()), initialViewerState(), document};
        IconMemberSelection::MemberSet members;
        for (const auto& name : names) members.insert(memberNamed(composition(), name));
        handler.subject.setMembers(members);
        handler.align(Axis::horizontal, 0);
        handler.distributeSpace(Axis::vertical);
        handler.distributeCenters(Axis::horizontal);
    }
    // One comparison after the loop is enough, because a change made in an earlier pass would
    // still show here.
    EXPECT_EQ(composition()->snapshot(), before);
}

TEST_F(ArrangeCommands, DistributeSpaceLeavesEqualGapsAndEqualLeadingEdgesKeepDocumentOrder) {
    open(boxes({{"a", 10, 10, 0, 0}, {"b", 10, 10, 0, 0}, {"c", 10, 10, 0, 0}}));
    const auto place = [&](const std::string& name, double x) {
        const auto layer = memberNamed(composition(), name).layer();
        auto position = layer->position();
        IconPosition value = position.effectiveValue(SpecializationSlot::base());
        // Shifts the translation by the distance still missing, which keeps the scale and the
        // vertical offset and works from wherever the layer stands now.
        value.translationInPoints.dx += x - frameOf(name).minX();
        position.setEffectiveValue(value, SpecializationSlot::base());
        layer->setPosition(position);
    };
    place("a", 0), place("b", 20), place("c", 100);
    // The frames span 0 to 110 and are 30 wide together, which leaves 80 for two gaps of 40. The
    // middle one therefore starts at 10 + 40 = 50, and the outer two stay put.
    handlerFor({"a", "b", "c"}).distributeSpace(Axis::horizontal);
    EXPECT_NEAR(frameOf("a").minX(), 0, 1e-9);
    EXPECT_NEAR(frameOf("b").minX(), 50, 1e-9);
    EXPECT_NEAR(frameOf("c").minX(), 100, 1e-9);

    // a and b start together: a comes first, being first in the list.
    place("a", 0), place("b", 0), place("c", 100);
    // The names are passed out of order on purpose: the tie between a and b must be settled by the
    // document, not by the selection. The outer centres are 5 and 105, so b goes to 55; had b come
    // first, a would have moved instead.
    handlerFor({"b", "c", "a"}).distributeCenters(Axis::horizontal);
    EXPECT_NEAR(frameOf("a").midX(), 5, 1e-9);
    EXPECT_NEAR(frameOf("b").midX(), 55, 1e-9);
    EXPECT_NEAR(frameOf("c").midX(), 105, 1e-9);

    // Two layers: nothing moves.
    const auto before = composition()->snapshot();
    // Two layers are both outer ones, so there is no frame in between to space out.
    handlerFor({"a", "b"}).distributeSpace(Axis::horizontal);
    EXPECT_EQ(composition()->snapshot(), before);
}

TEST(ArrangeReorder, OneHopMovesEachRunAndAllTheWayGathersThem) {
    struct Case {
        std::size_t count;
        std::set<std::size_t> selected;
        Direction direction;
        Amount amount;
        // Lists the old positions in their new order: {0, 2, 1, 3} says that the item from
        // position 2 now stands before the one from position 1. Position 0 is the front, so
        // forward means towards a lower position.
        std::vector<std::size_t> order;
        bool canMove;
    };
    // A run of neighbours hops as one: with 2 and 3 selected, both pass 1 and give {0, 2, 3, 1}. A
    // run already at the end it is heading for stays while the others move, as 0 does in the first
    // case. Moving all the way gathers the selected items at that end and keeps their order among
    // themselves.
    const Case cases[] = {
        {4, {0, 2}, Direction::forward, Amount::oneHop, {0, 2, 1, 3}, true},
        {4, {1, 3}, Direction::forward, Amount::allTheWay, {1, 3, 0, 2}, true},
        {4, {0, 1}, Direction::forward, Amount::oneHop, {0, 1, 2, 3}, false},
        {4, {0, 1}, Direction::forward, Amount::allTheWay, {0, 1, 2, 3}, false},
        {4, {2, 3}, Direction::forward, Amount::oneHop, {0, 2, 3, 1}, true},
        {4, {1}, Direction::backward, Amount::oneHop, {0, 2, 1, 3}, true},
        {4, {0, 2}, Direction::backward, Amount::allTheWay, {1, 3, 0, 2}, true},
        {4, {3}, Direction::backward, Amount::oneHop, {0, 1, 2, 3}, false},
        {4, {1, 3}, Direction::backward, Amount::oneHop, {0, 2, 1, 3}, true},
        {3, {}, Direction::forward, Amount::oneHop, {0, 1, 2}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Handler::reorderedPositions(c.count, c.selected, c.direction, c.amount), c.order);
        // canMove() takes no amount: when a single hop has nowhere to go, neither has a move all
        // the way.
        EXPECT_EQ(Handler::canMove(c.count, c.selected, c.direction), c.canMove);
    }
}

TEST_F(ArrangeCommands, ReorderMovesGroupsWithTheirLayersAndLayersWithinTheirGroups) {
    open(compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1", "b2"}}, {"C", {}}}));
    // Groups are ordered among groups and layers within their own group, so one command brings C
    // before A and B, a2 before a1, and b2 before b1. The order of the names does not matter here.
    handlerFor({"C", "b2", "a2"}).reorder(Direction::forward, Amount::allTheWay);
    EXPECT_EQ(outlineOf(*composition()), "C[] A[a2 a1] B[b2 b1]");
    // A group with one of its own layers: the group alone moves.
    handlerFor({"B", "b1"}).reorder(Direction::backward, Amount::oneHop);
    // B is already the last group and b1 the last layer in it, so the outline stays the same.
    EXPECT_EQ(outlineOf(*composition()), "C[] A[a2 a1] B[b2 b1]");
    handlerFor({"A", "a1"}).reorder(Direction::backward, Amount::allTheWay);
    EXPECT_EQ(outlineOf(*composition()), "C[] B[b2 b1] A[a2 a1]");
    // C is the first of three groups, so it has room behind it but none in front.
    EXPECT_FALSE(handlerFor({"C"}).canReorder(Direction::forward));
    EXPECT_TRUE(handlerFor({"C"}).canReorder(Direction::backward));
    EXPECT_EQ(Handler::shortcutModifiers(Amount::allTheWay), (Handler::ShortcutModifiers{true, true, true}));
    EXPECT_EQ(Handler::shortcutModifiers(Amount::oneHop), (Handler::ShortcutModifiers{false, true, true}));
}

// ---- Menu sections --------------------------------------------------------------------

std::vector<std::string> titles(const std::vector<MenuItemElement>& items, bool enabledOnly = false) {
    std::vector<std::string> result;
    for (const auto& item : items) {
        if (item.isDivider()) {
            // Dividers are kept even when only enabled items are asked for, so an expected list
            // still shows which block of the menu an item belongs to.
            result.push_back("-");
        } else if (!enabledOnly || item.isEnabled) {
            result.push_back(item.title);
        }
    }
    return result;
}

class MenuSections : public ArrangeCommands {
protected:
    void SetUp() override {
        ArrangeCommands::SetUp();
        // The tests below count on these positions: A is the front group, a2 has a neighbour on
        // both sides, and b1 is alone in its group, so it cannot be reordered.
        open(compositionWith({{"A", {"a1", "a2", "a3"}}, {"B", {"b1"}}}));
    }
    MenuContent::ArrangeSection section(std::optional<std::vector<std::string>> names) {
        MenuContent::ArrangeSection result;
        // Without names the section gets no command handler, as when no document is open. An empty
        // list is a different case: there is a handler, but its selection is empty.
        if (names) {
            IconMemberSelection::MemberSet members;
            for (const auto& name : *names) members.insert(memberNamed(composition(), name));
            result.commandHandler =
                Handler{IconMemberSelection(composition(), members), initialViewerState(), document};
        }
        return result;
    }
};

TEST_F(MenuSections, ArrangeEnablementFollowsTheSelection) {
    using Names = std::optional<std::vector<std::string>>;
    // The three dividers split the section into reorder, horizontal align, vertical align and
    // distribute blocks. A block with nothing enabled leaves just its divider, so three dividers
    // alone mean that the whole section is disabled.
    struct Case {
        Names selection;
        std::vector<std::string> enabled;
    };
    // The rows mark the limits of each command. Aligning needs two layers and distributing needs
    // three, with no group among them; the layers may come from different groups, as a3 and b1 do.
    // Selecting A and B fills the whole group list, so neither can move. A mix of groups and
    // layers drops the kind word from the titles, giving "Send Backward".
    const Case cases[] = {
        // No document: everything disabled, no kind word.
        {std::nullopt, {"-", "-", "-"}},
        {Names{std::vector<std::string>{}}, {"-", "-", "-"}},
        {Names{{"a2"}},
         {"Bring Layer Forward", "Bring Layer to Front", "Send Layer Backward", "Send Layer to Back", "-", "-", "-"}},
        {Names{{"A", "B"}}, {"-", "-", "-"}},
        {Names{{"B"}}, {"Bring Group Forward", "Bring Group to Front", "-", "-", "-"}},
        {Names{{"a1", "a2"}},
         {"Send Layers Backward", "Send Layers to Back", "-", "Align Left", "Align Center", "Align Right", "-",
          "Align Top", "Align Middle", "Align Bottom", "-"}},
        // Each run stands at the front of its group: nothing can come forward.
        {Names{{"a1", "a2", "b1"}},
         {"Send Layers Backward", "Send Layers to Back", "-", "Align Left", "Align Center", "Align Right", "-",
          "Align Top", "Align Middle", "Align Bottom", "-", "Distribute Horizontal Space",
          "Distribute Horizontal Centers", "Distribute Vertical Space", "Distribute Vertical Centers"}},
        {Names{{"A", "a1", "b1"}}, {"Send Backward", "Send to Back", "-", "-", "-"}},
        {Names{{"a3", "b1"}},
         {"Bring Layers Forward", "Bring Layers to Front", "-", "Align Left", "Align Center", "Align Right", "-",
          "Align Top", "Align Middle", "Align Bottom", "-"}},
    };
    for (const Case& c : cases) {
        const auto items = section(c.selection).body();
        EXPECT_EQ(titles(items, true), c.enabled);
    }
}

TEST_F(MenuSections, ReorderItemsCarryShortcutsInTheMenuBarAndAlternatesForTheirGroups) {
    // The middle layer is used because it can move both ways, which enables the four reorder
    // items.
    auto main = section(std::vector<std::string>{"a2"});
    const auto items = main.body();
    EXPECT_EQ(items[1].shortcut, (KeyShortcut{"F", true, true, true}));
    EXPECT_EQ(items[2].shortcut, (KeyShortcut{"B", true, true, false}));
    ASSERT_TRUE(items[0].alternate);
    EXPECT_EQ(items[0].alternate->title, "Bring Group Forward");
    EXPECT_EQ(items[0].alternate->shortcut, items[0].shortcut);
    // The alternate acts on group A, which holds a2. A is already at the front, so bringing it
    // forward changes nothing, while the next alternate sends it behind B.
    items[0].alternate->perform();
    EXPECT_EQ(outlineOf(*composition()), "A[a1 a2 a3] B[b1]");
    items[2].alternate->perform();
    EXPECT_EQ(outlineOf(*composition()), "B[b1] A[a1 a2 a3]");

    main.contentContext = MenuContentContext::contextMenu;
    // Limits the section to its reorder block. A context menu also carries no shortcuts, which the
    // loop below checks item by item.
    main.subsections = MenuContent::ArrangeSection::order;
    const auto context = main.body();
    EXPECT_EQ(titles(context), (std::vector<std::string>{"Bring Layer Forward", "Bring Layer to Front",
                                                         "Send Layer Backward", "Send Layer to Back", "-", "-"}));
    for (const auto& item : context) EXPECT_FALSE(item.shortcut);

    // A member that left the document: the section shows nothing.
    const auto stale = section(std::vector<std::string>{"a2"});
    // The section was made while a2 was still in the document. Its body must therefore look at the
    // composition when it is asked for, not rely on what was true when the selection was made.
    memberNamed(composition(), "A").group()->removeLayer(memberNamed(composition(), "a2").layer());
    EXPECT_TRUE(stale.body().empty());
}

TEST(MenuKindWord, NamesOneKindInTheRightNumber) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {}}});
    // The word is optional: an empty selection, the icon itself, and a mix of group and layer have
    // none, which is why those cases are checked with EXPECT_FALSE.
    const auto word = [&](std::initializer_list<std::string> names) {
        return MenuContent::memberKindWord(selectionOf(composition, names).members());
    };
    EXPECT_EQ(word({"A"}), "Group");
    EXPECT_EQ(word({"A", "B"}), "Groups");
    EXPECT_EQ(word({"a1"}), "Layer");
    EXPECT_EQ(word({"a1", "a2"}), "Layers");
    EXPECT_FALSE(word({}));
    EXPECT_FALSE(word({"icon"}));
    EXPECT_FALSE(word({"A", "a1"}));
}

// ---- Edit commands ------------------------------------------------------------------------

class EditCommands : public MenuSections {
protected:
    void SetUp() override {
        MenuSections::SetUp();
        // Each test gets a pasteboard of its own, so it starts empty and the user's general
        // pasteboard is left alone. TearDown() has to release it.
        general = DKPasteboard::withUniqueName();
        // Styles copied by any test before this one are not ours to paste.
        DKPasteboard::named(PasteboardPropertySet::propertiesPasteboardName)->clearContents();
        // Must come after the base SetUp(), which opens the composition that a2 belongs to.
        window = selectionOf(composition(), {"a2"});
    }
    void TearDown() override {
        general->releaseGlobally();
        // The style pasteboard has a fixed name and is shared, so it is also cleared on the way
        // out, lest a copied style reach a later test.
        DKPasteboard::named(PasteboardPropertySet::propertiesPasteboardName)->clearContents();
        MenuSections::TearDown();
    }
    // Two selections are in play: subject is what the command acts on, and window is what the
    // window shows as selected, which the command may change through the binding. They differ when
    // a context menu opens on a row outside the selection. The closures capture the fixture, so
    // selection changes, errors and beeps land in its fields.
    PasteboardCommandHandler handler(const IconMemberSelection& subject, bool isInList = false) {
        return PasteboardCommandHandler{
            subject,
            dk::Binding<IconMemberSelection>([this] { return window; }, [this](IconMemberSelection s) { window = s; }),
            isInList,
            dk::Binding<std::optional<DKError>>([this] { return error; },
                                                [this](std::optional<DKError> e) { error = e; }),
            initialViewerState(),
            document,
            [this] { ++beeps; },
            general};
    }
    std::shared_ptr<DKPasteboard> general;
    // Just a placeholder on an empty composition, until SetUp() selects a2.
    IconMemberSelection window{IconComposition::make()};
    std::optional<DKError> error;
    int beeps = 0;
};

TEST_F(EditCommands, DeleteNamesItsStepSelectsTheNeighbourInTheListAndBeepsOnNothing) {
    // The icon itself cannot be deleted. The command answers with one beep, and no undo step may
    // be left pending.
    handler(selectionOf(composition(), {"icon"})).deleteSelection();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(document->pendingUndoActionName());

    // In the list, deleting a2 passes the selection on to a3, the layer that followed it.
    handler(window, true).deleteSelection();
    EXPECT_EQ(outlineOf(*composition()), "A[a1 a3] B[b1]");
    EXPECT_EQ(window, selectionOf(composition(), {"a3"}));
    // The undo manager's action name is read after settle(), here and in the other tests that
    // check it.
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Delete");

    // From the menu bar nothing is selected afterwards.
    handler(window, false).deleteSelection();
    EXPECT_EQ(window.members().size(), 0u);
    settle();

    // A context menu on a member outside the selection removes that member alone.
    window = selectionOf(composition(), {"A", "b1"});
    // The window has A and b1 selected while the menu acts on b1. The deleted layer has to leave
    // the window's selection, and A has to stay in both the selection and the document.
    handler(selectionOf(composition(), {"b1"}), true).deleteSelection();
    EXPECT_EQ(outlineOf(*composition()), "A[a1] B[]");
    EXPECT_EQ(window, selectionOf(composition(), {"A"}));
}

TEST_F(EditCommands, CutOfAMixedSelectionBeepsAndChangesNothing) {
    const auto before = composition()->snapshot();
    window = selectionOf(composition(), {"A", "b1"});
    handler(window).cut();
    // A group and a layer cannot be cut together. The refusal is a beep, not an error, and it must
    // come before anything reaches the pasteboard or leaves the document.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(composition()->snapshot(), before);
    EXPECT_TRUE(general->pasteboardItems().has_value() == false);
    EXPECT_FALSE(error);
}

TEST_F(EditCommands, CopyThenPasteAndDuplicateLandAfterTheSelectionAndSelectTheCopies) {
    handler(window).copy();
    EXPECT_TRUE(general->pasteboardItems().has_value());
    // Moves the selection to the other group after copying, so that the copy of a2 landing behind
    // b1 shows that paste follows the current selection and not the source.
    window = selectionOf(composition(), {"b1"});
    handler(window).paste();
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Paste");
    EXPECT_EQ(outlineOf(*composition()), "A[a1 a2 a3] B[b1 a2]");
    EXPECT_EQ(window.orderedMembers().size(), 1u);
    // The copy has the same name as its original, so it is told apart by the layer object at its
    // position.
    EXPECT_EQ(window.orderedMembers().front().layer(), composition()->groups()[1]->layers()[1]);
    settle();

    // Duplicate from a context menu on an unselected row selects that row first.
    handler(selectionOf(composition(), {"a1"})).duplicate();
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Duplicate");
    EXPECT_EQ(outlineOf(*composition()), "A[a1 a1 a2 a3] B[b1 a2]");
    // The original a1 stays at position 0 and its copy follows at 1; the copy is what must end up
    // selected.
    EXPECT_EQ(window.orderedMembers().front().layer(), composition()->groups()[0]->layers()[1]);
    EXPECT_EQ(beeps, 0);
}

TEST_F(EditCommands, ACopiedLayerStyleIsNotOfferedToAGroup) {
    handler(window).copyStyle();
    EXPECT_FALSE(error);
    const auto group = selectionOf(composition(), {"A"});
    const auto sectionFor = [&](const IconMemberSelection& subject) {
        // Disabled items are listed here as well, so a title missing from the result is absent
        // from the menu, not merely disabled.
        return titles(MenuContent::PasteboardSection::elements(3, handler(subject)));
    };
    EXPECT_EQ(sectionFor(group),
              (std::vector<std::string>{"Cut", "Copy", "Paste", "Duplicate", "-", "Delete", "-", "Copy Style", "-"}));
    // Called directly, pasteStyle() also refuses a group and reports that by returning false.
    EXPECT_FALSE(handler(group).pasteStyle());
    const auto two = selectionOf(composition(), {"a1", "a3"});
    // With two layers Copy Style gives way to Paste Style, since the style of a2 fits other
    // layers.
    EXPECT_EQ(sectionFor(two),
              (std::vector<std::string>{"Cut", "Copy", "Paste", "Duplicate", "-", "Delete", "-", "Paste Style", "-"}));
    handler(two).pasteStyleCommand();
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Paste Style");
    // The window still had a2 selected before the command, so pasting a style also selects the
    // layers it was applied to.
    EXPECT_EQ(window, two);
    EXPECT_EQ(beeps, 0);
}

TEST_F(EditCommands, EnablementOfTheEditSection) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> enabled;
    };
    // Paste is missing from every row because the fixture's pasteboard is empty. Two layers from
    // different groups can be cut or copied together, but have no single style to copy. A group
    // with a layer from another group can still be deleted, though not cut, copied or duplicated.
    const Case cases[] = {
        // An empty selection still makes an (empty) payload of layers.
        {{}, {"Cut", "Copy", "Duplicate", "-", "-", "-"}},
        {{"icon"}, {"-", "-", "Copy Style", "-"}},
        {{"A"}, {"Cut", "Copy", "Duplicate", "-", "Delete", "-", "Copy Style", "-"}},
        {{"a1", "b1"}, {"Cut", "Copy", "Duplicate", "-", "Delete", "-", "-"}},
        {{"A", "b1"}, {"-", "Delete", "-", "-"}},
    };
    for (const Case& c : cases) {
        IconMemberSelection::MemberSet members;
        for (const auto& name : c.names) members.insert(memberNamed(composition(), name));
        EXPECT_EQ(titles(MenuContent::PasteboardSection::elements(3,
                                                                  handler(IconMemberSelection(composition(), members))),
                         true),
                  c.enabled);
    }
}

} // namespace
} // namespace facetry
