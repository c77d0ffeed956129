// The canvas reaches the window's selection only through the adapter: each call
// reads the window's value, applies the selection model's rule and writes it back
// once, keeping the composition.

#include "CanvasTestSupport.h"
#include "SelectionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace facetry {
namespace {

using namespace facetry::testing;

// Returns a set, so the checks ignore order; two members sharing a name would merge into one,
// which is why the names in these compositions are distinct.
std::set<std::string> names(const CanvasMemberSet& members) {
    std::set<std::string> result;
    for (const auto& member : members) result.insert(nameOf(member));
    return result;
}

TEST(MemberSelectionCanvasPort, ClicksBandsAndWritesApplyTheSelectionRulesToTheWindowsSelection) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    // Looks each name up in this test's composition, so the sets hold its own members.
    const auto members = [&](std::initializer_list<const char*> list) {
        CanvasMemberSet set;
        for (const char* name : list) set.insert(memberNamed(composition, name));
        return set;
    };
    // The first flag is command and the second is shift.
    const CanvasModifierFlags none, command{true, false}, shift{false, true};
    struct Case {
        const char* name;
        std::set<std::string> before;
        // Operations see only the port interface, so each case acts on the selection as the canvas
        // would.
        std::function<void(CanvasSelectionPort&)> operation;
        std::set<std::string> after;
    };
    const std::vector<Case> cases = {
        {"click selects the member alone",
         {"a2", "b1"},
         [&](auto& port) { port.selectByClick(memberNamed(composition, "a1"), none); },
         {"a1"}},
        {"click on a selected member keeps the selection",
         {"a1", "a2"},
         [&](auto& port) { port.selectByClick(memberNamed(composition, "a1"), none); },
         {"a1", "a2"}},
        {"command click toggles",
         {"a1", "a2"},
         [&](auto& port) { port.selectByClick(memberNamed(composition, "a2"), command); },
         {"a1"}},
        {"shift click adds",
         {"a1"},
         [&](auto& port) { port.selectByClick(memberNamed(composition, "b1"), shift); },
         {"a1", "b1"}},
        {"band adds its hits to the base",
         {"a2"},
         [&](auto& port) {
             // The hits come first and the base second: {a1, b1} joined to {a2} selects all three.
             port.selectByRubberband(members({"a1", "b1"}), members({"a2"}), none);
         },
         {"a1", "a2", "b1"}},
        {"band with a modifier toggles against the base",
         {"a1", "b1"},
         [&](auto& port) {
             // The base already holds a1, so hitting it takes it out and leaves b1.
             port.selectByRubberband(members({"a1"}), members({"a1", "b1"}), command);
         },
         {"b1"}},
        {"written members replace the selection",
         {"a1"},
         [&](auto& port) {
             port.setMembers(members({"A", "icon"}));
         },
         {"A", "icon"}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh window, so its write count covers that one operation.
        WindowSelection window;
        window.attach(composition);
        CanvasMemberSet before;
        for (const auto& name : c.before) before.insert(memberNamed(composition, name));
        // The starting selection is set directly on the value, not through the port, and so does
        // not add to the write count.
        window.value.setMembers(before);
        c.operation(window);
        EXPECT_EQ(names(window.selected()), c.after) << c.name;
        // One write is expected even for the click that leaves the selection as it was.
        EXPECT_EQ(window.writes, 1) << c.name;
        EXPECT_EQ(window.value.iconComposition(), composition) << c.name;
    }
}

TEST(MemberSelectionCanvasPort, SeniorMembersLeaveOutLayersOfSelectedGroupsAndFlagsMapToTheModelsKeys) {
    const auto composition = compositionWith({{"A", {"a1", "a2"}}, {"B", {"b1"}}});
    WindowSelection window;
    window.attach(composition);
    window.value.setMembers(
        {memberNamed(composition, "A"), memberNamed(composition, "a1"), memberNamed(composition, "b1")});
    // a1 drops out because its group A is selected too; b1 stays because B is not.
    EXPECT_EQ(names(window.seniorMembers()), (std::set<std::string>{"A", "b1"}));
    EXPECT_EQ(names(window.members()), (std::set<std::string>{"A", "a1", "b1"}));
    // Reading either set must not write the selection back.
    EXPECT_EQ(window.writes, 0);

    using Flags = IconMemberSelection::ModifierFlags;
    EXPECT_EQ(MemberSelectionCanvasPort::modifierFlags({}), Flags());
    EXPECT_EQ(MemberSelectionCanvasPort::modifierFlags({true, false}), Flags::command);
    EXPECT_EQ(MemberSelectionCanvasPort::modifierFlags({false, true}), Flags::shift);
    // Both keys held must give both flags together, with neither taking precedence.
    EXPECT_EQ(MemberSelectionCanvasPort::modifierFlags({true, true}), (Flags{Flags::command, Flags::shift}));
}

} // namespace
} // namespace facetry
