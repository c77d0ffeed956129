// The selection of a window: the click and rubber-band rules, select all and
// containing groups, the kind and order queries, flat indexes, stale members,
// and what the selection allows (cut, delete, duplicate).

#include <gtest/gtest.h>

#include <FacetryKit/IconMemberSelection.h>

#include "SelectionTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Flags = IconMemberSelection::ModifierFlags;
using Names = std::vector<std::string>;
using ContentKind = IconMemberSelection::HomogeneousContent::Kind;

// Builds selections by member name over small compositions, applies one rule or query of
// IconMemberSelection and compares the outcome with a table. No document or undo manager takes
// part, since a selection needs only its composition. Calls that change the selection are judged
// by namesInOrder, which goes through orderedMembers. Names therefore come out in list order
// whatever order a case writes them in, and members that are no longer in the composition are
// missing from them even while the selection still holds them.
const Flags none;
const Flags command = Flags::command;
const Flags shift = Flags::shift;
// Held together to show which of the two decides: for a selected member shift keeps it and command
// would remove it.
const Flags both{Flags::command, Flags::shift};

TEST(SelectionRules, ClickRule) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    struct Case {
        const char* what;
        std::initializer_list<std::string> before;
        const char* clicked; // null: empty canvas
        Flags flags;
        Names after;
    };
    // The last command row adds group "A" beside its own layer "a1" and both stay selected: a
    // click does not fold a layer into its group. "A" is expected first because a group precedes
    // its layers in list order.
    const Case cases[] = {
        {"empty canvas clears", {"a1", "B"}, nullptr, none, {}},
        {"empty canvas with shift keeps", {"a1", "B"}, nullptr, shift, {"a1", "B"}},
        {"empty canvas with command keeps", {"a1"}, nullptr, command, {"a1"}},
        {"a member of the selection keeps it all", {"a1", "b1"}, "b1", none, {"a1", "b1"}},
        {"another member is selected alone", {"a1", "b1"}, "a2", none, {"a2"}},
        {"shift adds", {"a1"}, "b1", shift, {"a1", "b1"}},
        {"shift keeps a selected member", {"a1"}, "a1", shift, {"a1"}},
        {"shift wins over command", {"a1", "b1"}, "a1", both, {"a1", "b1"}},
        {"command deselects", {"a1", "b1"}, "a1", command, {"b1"}},
        {"command adds", {"a1"}, "A", command, {"A", "a1"}},
        {"the icon is selected like any member", {"a1"}, "icon", none, {"icon"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto selection = selectionOf(composition, c.before);
        if (c.clicked) {
            // selectByClick has one form for an optional selectable member and one for a document
            // member pointer; the explicit type picks the first, here and in the empty case.
            selection.selectByClick(std::optional(memberNamed(composition, c.clicked)), c.flags);
        } else {
            selection.selectByClick(std::optional<SelectableIconMember>(), c.flags);
        }
        EXPECT_EQ(namesInOrder(selection), c.after);
    }
    // The document-member form clicks the member's selectable form.
    auto selection = selectionOf(composition, {});
    // The cast to the base pointer picks the document-member form.
    selection.selectByClick(std::shared_ptr<FacetryDocumentMember>(memberNamed(composition, "B").group()), none);
    EXPECT_EQ(namesInOrder(selection), Names{"B"});
    // A null pointer acts as a click on empty canvas, so without modifiers it clears the "B"
    // selected just before.
    selection.selectByClick(std::shared_ptr<FacetryDocumentMember>(), none);
    EXPECT_TRUE(selection.members().empty());
}

TEST(SelectionRules, RubberBandStartsFromThePressTimeSelection) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    struct Case {
        const char* what;
        std::initializer_list<std::string> initial;
        std::vector<std::string> swept;
        Flags flags;
        Names after;
    };
    // Toggling keeps what is in exactly one of the two sets. With command, {a1} and {a1, b1} leave
    // {b1}; with shift, {a1, a2} and {a2, B} leave {a1, B}.
    const Case cases[] = {
        {"no modifiers unites", {"a1"}, {"a1", "b1"}, none, {"a1", "b1"}},
        {"no modifiers never removes", {"a1", "a2"}, {"a2"}, none, {"a1", "a2"}},
        {"command toggles", {"a1"}, {"a1", "b1"}, command, {"b1"}},
        {"shift toggles too", {"a1", "a2"}, {"a2", "B"}, shift, {"a1", "B"}},
        {"nothing swept gives the initial selection", {"a2"}, {}, command, {"a2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What the selection holds while the band moves does not count.
        auto selection = selectionOf(composition, {"A", "B", "b1"});
        std::vector<SelectableIconMember> swept;
        for (const auto& name : c.swept) swept.push_back(memberNamed(composition, name));
        // The result is worked out from the initial and swept members and replaces what the
        // selection held. A band that shrinks again can thus give members back, provided the
        // caller passes the same initial set while it moves.
        selection.selectByRubberband(swept, selectionOf(composition, c.initial).members(), c.flags);
        EXPECT_EQ(namesInOrder(selection), c.after);
    }
}

TEST(SelectionRules, SelectAllAndContainingGroups) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}, {"C", {}}});
    // Starting from the icon shows that selectAll replaces the selection and leaves the icon out.
    auto selection = selectionOf(composition, {"icon"});
    selection.selectAll(*composition);
    EXPECT_EQ(namesInOrder(selection), (Names{"A", "a1", "a2", "B", "b1", "C"}));

    struct Case {
        std::initializer_list<std::string> members;
        // Serves two queries, canSelectContainingGroups and canDelete, which agree in these rows:
        // yes as soon as a layer or group is among the members, with or without the icon.
        bool can;
        Names containing;
    };
    // A selected group counts as its own container, so "A" with "a2" gives "A" once. The icon has
    // no containing group and drops out.
    const Case cases[] = {
        {{}, false, {}},
        {{"icon"}, false, {}},
        {{"a1", "b1"}, true, {"A", "B"}},
        {{"A", "a2"}, true, {"A"}},
        {{"icon", "a1"}, true, {"A"}},
        {{"C"}, true, {"C"}},
    };
    for (const auto& c : cases) {
        auto containing = selectionOf(composition, c.members);
        SCOPED_TRACE(containing.members().size());
        EXPECT_EQ(containing.canSelectContainingGroups(), c.can);
        EXPECT_EQ(containing.canDelete(), c.can);
        // Called even where the query said no; the icon alone then ends as an empty selection.
        containing.selectContainingGroups();
        EXPECT_EQ(namesInOrder(containing), c.containing);
    }
}

TEST(SelectionRules, KindsOfASelection) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    // `answers` names the queries that answer yes: "layers" (homogeneousLayers),
    // "groups" (homogeneousGroups), "split" (onlyLayersAndGroups), "some"
    // (hasLayersOrGroups), "cut" (canCut and canDuplicate), "delete" (canDelete).
    struct Case {
        const char* what;
        std::initializer_list<std::string> members;
        std::optional<ContentKind> content;
        std::string answers;
        // The members left once a layer whose group is selected too is dropped: "G" with "a" gives
        // "G", while "G" with "c" keeps both because "c" belongs to "H".
        Names senior;
        // The layers the selection reaches, directly, through their group or through the icon,
        // which reaches all three.
        std::vector<std::string> covered;
    };
    // The empty selection is the special row. It passes as homogeneous groups but not as
    // homogeneous layers, can be cut but not deleted, and has no content kind.
    const Case cases[] = {
        {"nothing", {}, std::nullopt, "groups split cut", {}, {}},
        {"the icon", {"icon"}, ContentKind::icon, "", {"icon"}, {"a", "b", "c"}},
        {"the icon and a layer", {"icon", "c"}, std::nullopt, "some delete", {"icon", "c"}, {"a", "b", "c"}},
        {"layers", {"a", "c"}, ContentKind::layers, "layers split some cut delete", {"a", "c"}, {"a", "c"}},
        {"groups", {"G", "H"}, ContentKind::groups, "groups split some cut delete", {"G", "H"}, {"a", "b", "c"}},
        {"a group and its layer", {"G", "a"}, ContentKind::layersAndGroups, "split some delete", {"G"}, {"a", "b"}},
        {"a group and another's layer",
         {"G", "c"},
         ContentKind::layersAndGroups,
         "split some delete",
         {"G", "c"},
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto yes = [&](const std::string& query) {
            // The spaces around both strings make this a whole-word match that also works at
            // either end of the list.
            return (" " + c.answers + " ").find(" " + query + " ") != std::string::npos;
        };
        const auto selection = selectionOf(composition, c.members);
        const auto content = selection.homogeneousContent();
        EXPECT_EQ(content ? std::optional(content->kind) : std::nullopt, c.content);
        EXPECT_EQ(selection.homogeneousLayers().has_value(), yes("layers"));
        EXPECT_EQ(selection.membersAreExclusivelyLayers(), yes("layers"));
        EXPECT_EQ(selection.homogeneousGroups().has_value(), yes("groups"));
        EXPECT_EQ(selection.onlyLayersAndGroups().has_value(), yes("split"));
        EXPECT_EQ(selection.hasLayersOrGroups(), yes("some"));
        EXPECT_EQ(selection.canCut(), yes("cut"));
        EXPECT_EQ(selection.canDuplicate(), yes("cut"));
        EXPECT_EQ(selection.canDelete(), yes("delete"));
        // Wrapping the senior members in a selection of their own puts them in list order, so they
        // can be compared with the expected names.
        EXPECT_EQ(namesInOrder(IconMemberSelection(composition, selection.seniorMembers())), c.senior);
        std::vector<std::string> covered;
        // Walks the layers of the composition rather than the covered set, which fixes the order
        // of the names.
        for (const auto& layer : composition->flattenedLayers()) {
            if (selection.coveredLayers().count(layer)) covered.push_back(*layer->name());
        }
        EXPECT_EQ(covered, c.covered);
    }
    // The content carries the members it names.
    const auto groups = selectionOf(composition, {"G", "H"}).homogeneousContent();
    EXPECT_EQ(groups->groups.size(), 2u);
    const auto icon = selectionOf(composition, {"icon"}).homogeneousContent();
    EXPECT_EQ(icon->icon, composition);
    // An empty selection yields an empty list here and not nullopt, so has_value() alone does not
    // mean that a group is selected.
    EXPECT_TRUE(selectionOf(composition, {}).homogeneousGroups()->empty());
    EXPECT_EQ(selectionOf(composition, {"b"}).exclusivelySelectedLayer(), memberNamed(composition, "b").layer());
    // Two layers are no exclusive selection, so the answer is null rather than the first of them.
    EXPECT_EQ(selectionOf(composition, {"b", "a"}).exclusivelySelectedLayer(), nullptr);
    EXPECT_EQ(selectionOf(composition, {"H"}).exclusivelySelectedGroup(), memberNamed(composition, "H").group());
    EXPECT_TRUE(selectionOf(composition, {"H", "a"}).containsGroups());
    EXPECT_FALSE(selectionOf(composition, {"c", "a"}).containsGroups());
}

TEST(SelectionRules, OrderedQueriesAndFlatIndexes) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    struct Case {
        std::initializer_list<std::string> members;
        Names ordered;
        // Flat indexes count groups and layers down the list: G 0, a 1, b 2, H 3, c 4. In the form
        // with the icon, the icon is 0 and the others move up by one, so "a" and "c" are {1, 4}
        // here and {2, 5} there.
        FlatIndexSet flat;
        FlatIndexSet flatWithIcon;
        // For an empty selection the ordered queries answer the other way round from the unordered
        // ones: an empty list of layers and no groups.
        std::optional<Names> layers;
        std::optional<Names> groups;
    };
    const Case cases[] = {
        {{}, {}, {}, {}, Names{}, std::nullopt},
        {{"icon"}, {"icon"}, {}, {0}, std::nullopt, std::nullopt},
        {{"c", "icon", "a"}, {"icon", "a", "c"}, {1, 4}, {0, 2, 5}, std::nullopt, std::nullopt},
        {{"a", "G"}, {"G", "a"}, {0, 1}, {1, 2}, std::nullopt, std::nullopt},
        {{"c", "a"}, {"a", "c"}, {1, 4}, {2, 5}, Names{"a", "c"}, std::nullopt},
        {{"H", "G"}, {"G", "H"}, {0, 3}, {1, 4}, std::nullopt, Names{"G", "H"}},
    };
    // Generic over the list type, so it also names the groups further down.
    const auto layerNames = [](const auto& layers) {
        Names names;
        for (const auto& layer : layers) names.push_back(*layer->name());
        return names;
    };
    for (const auto& c : cases) {
        const auto selection = selectionOf(composition, c.members);
        SCOPED_TRACE(::testing::PrintToString(c.ordered));
        EXPECT_EQ(namesInOrder(selection), c.ordered);
        EXPECT_EQ(selection.flatMemberIndexes(), c.flat);
        EXPECT_EQ(selection.flatMemberIndexesIncludingIcon(), c.flatWithIcon);
        const auto layers = selection.orderedHomogeneousLayers();
        EXPECT_EQ(layers ? std::optional(layerNames(*layers)) : std::nullopt, c.layers);
        const auto groups = selection.orderedHomogeneousGroups();
        EXPECT_EQ(groups ? std::optional(layerNames(*groups)) : std::nullopt, c.groups);

        // Writing the indexes back selects the same members.
        auto rebuilt = IconMemberSelection::withFlatIndexes(composition, c.flat);
        EXPECT_EQ(rebuilt.flatMemberIndexes(), c.flat);
        rebuilt.setFlatMemberIndexesIncludingIcon(c.flatWithIcon);
        EXPECT_EQ(rebuilt, selection);
    }
    auto selection = IconMemberSelection(composition);
    // The five members have indexes 0 to 4, so 5 is the first one past the end, and it ends the
    // process rather than being ignored. The death test runs the call in a child process.
    EXPECT_DEATH(selection.setFlatMemberIndexes({5}), "Index out of range");
}

TEST(SelectionRules, MembersThatLeftTheDocumentAreLeftOutAndRemoved) {
    const auto composition = compositionWith({{"G", {"a", "b"}}, {"H", {"c"}}});
    auto selection = selectionOf(composition, {"a", "c"});
    EXPECT_TRUE(selection.selectionIsValid());
    // Fetched before the layer is removed, because memberNamed could not find it afterwards.
    const auto c = memberNamed(composition, "c");
    c.layer()->removeFromGroup();
    EXPECT_FALSE(selection.selectionIsValid());
    EXPECT_EQ(namesInOrder(selection), Names{"a"});
    // The selection still holds the removed layer. The ordered query has no place in the list for
    // it and gives up, while the unordered one goes by the kind of the members and still answers.
    EXPECT_EQ(selection.orderedHomogeneousLayers(), std::nullopt);
    EXPECT_TRUE(selection.homogeneousLayers().has_value());

    // A member of another document is no member of this one, nor is its icon.
    const auto other = compositionWith({{"X", {}}});
    // One valid member among three that are not: a layer without a group, the icon of another
    // composition and a group of that composition.
    selection.setMembers(
        {memberNamed(composition, "a"), c, SelectableIconMember::icon(other), memberNamed(other, "X")});
    selection.deselectInvalidMembers();
    EXPECT_EQ(namesInOrder(selection), Names{"a"});
    // The names alone would read "a" even if nothing had been removed, since ordered queries skip
    // such members. The size shows that the set itself was cleaned.
    EXPECT_EQ(selection.members().size(), 1u);
    EXPECT_TRUE(IconMemberSelection(composition).selectionIsValid());
    // A selected layer with no group cannot be made senior.
    selection.setMembers({c});
    // Finding senior members needs the group of a selected layer, so deselectInvalidMembers has to
    // run first once layers may have been removed.
    EXPECT_DEATH(selection.seniorMembers(), "Unreachable code has been reached");
}

TEST(SelectionRules, ExclusiveSettersAndMapsByDocumentMember) {
    const auto composition = compositionWith({{"G", {"a"}}});
    auto selection = selectionOf(composition, {"G", "a"});
    // The setter replaces the whole selection: "G" is dropped although it contains "a".
    selection.setExclusivelySelectedLayer(memberNamed(composition, "a").layer());
    EXPECT_EQ(namesInOrder(selection), Names{"a"});
    // Null clears the selection, even though what was selected is a layer and not a group.
    selection.setExclusivelySelectedGroup(nullptr);
    EXPECT_FALSE(selection.hasContent());

    std::unordered_map<SelectableIconMember, int> counts;
    auto group = memberNamed(composition, "G").group();
    // The map is keyed by the selectable form of the document member. A missing entry starts at 0
    // and later calls reach the same one, so 2 and 1 add up to 3.
    valueForMember(counts, *group) += 2;
    valueForMember(counts, *group) += 1;
    valueForMember(counts, *composition) = 7;
    EXPECT_EQ(counts.at(SelectableIconMember::group(group)), 3);
    EXPECT_EQ(counts.at(SelectableIconMember::icon(composition)), 7);
    EXPECT_TRUE(selectionOf(composition, {"G"}).contains(*group));
    // The composition stands for the icon, which is not selected merely because one of its groups
    // is.
    EXPECT_FALSE(selectionOf(composition, {"G"}).contains(*composition));
}

} // namespace
} // namespace facetry
