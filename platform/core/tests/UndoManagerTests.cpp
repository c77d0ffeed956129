/*
 * Checks how the undo manager gathers registered inverse actions into groups, replays each group
 * backwards as one undo or redo step, and ties groups to run loop passes. Most tests change a
 * small value whose setter registers its own inverse, so undoing runs that same setter, which in
 * turn registers the action for redo. With groupsByEvent off, a test must open a group before it
 * registers anything; with it on, the first registration opens a group and the end of the pass
 * closes it.
 */
#include "ManualRunLoopFixture.h"

#include <DKFoundation/UndoManager.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using dk::RunLoop;
using dk::UndoManager;

namespace {

// A value whose every change registers the change back, like the model's setters.
struct Value {
    // Registered actions capture this object's address, so it must stay in place and alive for as
    // long as an undo or redo may still run them.
    explicit Value(UndoManager& undo) : undo(undo) {}

    UndoManager& undo;
    int value = 0;
    // Shows the order of the writes, which the final value alone would not.
    std::vector<int> history; // every value written, undo and redo included

    void set(int newValue) {
        // Read before the overwrite, since this is what the inverse has to restore.
        const int old = value;
        value = newValue;
        history.push_back(newValue);
        // Changing 0 to 1 registers set(0); undoing runs it, which registers set(1) for redo.
        // Passing this as the target lets a test remove this value's actions alone.
        undo.registerUndo(this, [this, old] { set(old); });
    }
};

class UndoTest : public ManualRunLoopTest {
protected:
    // Declared before undo because members are built in order and the manager takes the center in
    // its constructor; it also outlives the manager on destruction.
    dk::NotificationCenter center;
    UndoManager undo{center};
};

} // namespace

TEST_F(UndoTest, NestedGroupsUndoAsOneStepInReverseOrder) {
    undo.setGroupsByEvent(false);
    Value a{undo}, b{undo};
    undo.beginUndoGrouping();
    a.set(1);
    undo.beginUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 2);
    b.set(10);
    a.set(2);
    // Closing the inner group adds its actions to the outer one instead of making a step of its
    // own.
    undo.endUndoGrouping();
    b.set(20);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);

    undo.beginUndoGrouping();
    a.set(3);
    undo.endUndoGrouping();

    // One call and the state expected after it; the operation is a member pointer so that undo and
    // redo can share a table.
    struct Step {
        void (UndoManager::*operation)();
        int a, b;
        bool canUndo, canRedo;
    };
    // The second group only took a from 2 to 3, so the first undo gives 2 and 20. The next
    // reverses the whole nested group back to 0 and 0.
    const Step steps[] = {
        {&UndoManager::undo, 2, 20, true, true}, {&UndoManager::undo, 0, 0, false, true},
        {&UndoManager::redo, 2, 20, true, true}, {&UndoManager::redo, 3, 20, true, false},
        {&UndoManager::undo, 2, 20, true, true},
    };
    for (const auto& step : steps) {
        (undo.*step.operation)();
        EXPECT_EQ(a.value, step.a);
        EXPECT_EQ(b.value, step.b);
        EXPECT_EQ(undo.canUndo(), step.canUndo);
        EXPECT_EQ(undo.canRedo(), step.canRedo);
    }
    // The first undo of the nested step wrote b=10 before a=1 before b=0, the
    // reverse of how the changes were made.
    EXPECT_EQ(a.history, (std::vector<int>{1, 2, 3, 2, 1, 0, 1, 2, 3, 2}));
    // Only the nested step touches b: 10, 20 when made, 10, 0 when undone and 10, 20 when redone.
    EXPECT_EQ(b.history, (std::vector<int>{10, 20, 10, 0, 10, 20}));
}

TEST_F(UndoTest, ActionsRegisteredWhileUndoingBecomeRedoAndAFreshChangeClearsRedo) {
    undo.setGroupsByEvent(false);
    Value a{undo};
    // Records the state it runs in and registers itself again, like a counter
    // that keeps its own inverse.
    std::vector<std::pair<bool, bool>> flagsInside;
    // The lambda names itself through the reference to marker, so marker must outlive every run of
    // the action.
    std::function<void()> marker = [&] {
        flagsInside.emplace_back(undo.isUndoing(), undo.isRedoing());
        undo.registerUndo(nullptr, marker);
    };
    undo.beginUndoGrouping();
    // Registered with no target, and first in the group, so undoing runs it after a is restored.
    undo.registerUndo(nullptr, marker);
    a.set(1);
    undo.endUndoGrouping();

    undo.undo();
    EXPECT_EQ(a.value, 0);
    // What the actions registered while undoing went to the redo side, so nothing is left to undo.
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(a.value, 1);
    ASSERT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    // Each pair is isUndoing and isRedoing as seen from inside the action, for the undo, the redo
    // and the second undo.
    EXPECT_EQ(flagsInside, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, false}}));
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_TRUE(undo.canRedo());

    // A change made outside undo and redo starts a new line of history, so the step waiting for
    // redo is dropped.
    undo.beginUndoGrouping();
    a.set(7);
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoTest, ActionNamesFollowTheSteps) {
    undo.setGroupsByEvent(false);
    Value a{undo};
    EXPECT_EQ(undo.undoMenuItemTitle(), "Undo");
    undo.beginUndoGrouping();
    // The name is given while the group is still empty and shows up only once an action makes it
    // undoable.
    undo.setActionName("Move");
    EXPECT_EQ(undo.undoActionName(), "") << "an open group without actions is nothing to undo yet";
    a.set(1);
    EXPECT_EQ(undo.undoActionName(), "Move");
    EXPECT_TRUE(undo.canUndo());
    undo.endUndoGrouping();

    undo.beginUndoGrouping();
    a.set(2);
    undo.endUndoGrouping();
    undo.setActionName("Delete"); // names the step just closed

    struct Expected {
        const char* undoTitle;
        const char* redoTitle;
    };
    // Titles are read before each undo. The third undo finds nothing left and changes nothing, so
    // the redo below brings back "Move".
    const Expected afterEachUndo[] = {{"Undo Delete", "Redo"}, {"Undo Move", "Redo Delete"}, {"Undo", "Redo Move"}};
    for (const auto& expected : afterEachUndo) {
        EXPECT_EQ(undo.undoMenuItemTitle(), expected.undoTitle);
        EXPECT_EQ(undo.redoMenuItemTitle(), expected.redoTitle);
        undo.undo();
    }
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), "Move") << "a redone step keeps its name";
}

// Leaves groupsByEvent at its default. Both blocks of the first pass must land in one group, and
// the later pass must make a second step.
TEST_F(UndoTest, GroupsByEventClosesTheGroupAtTheEndOfThePass) {
    Value a{undo};
    loop.perform(0, {RunLoop::defaultMode}, [&] { a.set(1); });
    loop.perform(1, {RunLoop::defaultMode}, [&] {
        a.set(2);
        // Still 1: the second change joined the group that the first one opened.
        EXPECT_EQ(undo.groupingLevel(), 1);
    });
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast());
    EXPECT_EQ(undo.groupingLevel(), 0);
    loop.perform(0, {RunLoop::eventTrackingMode}, [&] { a.set(3); });
    loop.runOnce(RunLoop::eventTrackingMode, dk::Clock::distantPast());
    EXPECT_EQ(undo.groupingLevel(), 0) << "closes in every common mode";

    // The first undo takes back only the tracking pass, 3 to 2; the second takes back both changes
    // of the first pass, ending at 0.
    undo.undo();
    EXPECT_EQ(a.value, 2);
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoTest, GroupOpenedByHandSpansPassesUntilClosed) {
    Value a{undo};
    // Opened by hand while groupsByEvent is on, so the end of a pass must leave this group alone.
    undo.beginUndoGrouping();
    undo.undo(); // nothing to undo or redo: the caller's group stays open
    undo.redo();
    EXPECT_EQ(undo.groupingLevel(), 1);
    loop.perform(0, {RunLoop::defaultMode}, [&] { a.set(1); });
    loop.runPending();
    loop.perform(0, {RunLoop::defaultMode}, [&] { a.set(2); });
    loop.runPending();
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    // Both passes fell inside the one group, so a single undo goes from 2 back to 0.
    undo.undo();
    EXPECT_EQ(a.value, 0);
}

TEST_F(UndoTest, UndoClosesASingleOpenGroupFirst) {
    Value a{undo};
    a.set(1); // opens an automatic group; no pass ends before the undo
    EXPECT_EQ(undo.groupingLevel(), 1);
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(undo.groupingLevel(), 0);
    loop.runOnce(RunLoop::defaultMode, dk::Clock::distantPast()); // the group's pass-end observer is gone
    EXPECT_TRUE(undo.canRedo());
}

TEST_F(UndoTest, RemovingActionsByTargetAndLimitingLevels) {
    undo.setGroupsByEvent(false);
    Value a{undo}, b{undo};
    // Takes any number of changes and runs them from left to right inside one group, making a
    // single undo step.
    auto step = [&](auto... changes) {
        undo.beginUndoGrouping();
        (changes(), ...);
        undo.endUndoGrouping();
    };
    step([&] { a.set(1); }, [&] { b.set(1); });
    step([&] { b.set(2); });
    step([&] { a.set(2); });
    // Takes b's action out of the mixed first step, which keeps its change to a, and leaves the
    // second step with nothing.
    undo.removeAllActionsWithTarget(&b);
    undo.undo();
    EXPECT_EQ(a.value, 1);
    undo.undo(); // b's only step is gone, so this is the first one
    EXPECT_EQ(a.value, 0);
    // b keeps its last value because none of its inverses were left to run.
    EXPECT_EQ(b.value, 2);
    EXPECT_FALSE(undo.canUndo());

    undo.removeAllActions();
    // Only the two newest of the four steps survive: undoing goes from 40 to 30 to 20, and the
    // steps that made 10 and 20 are gone.
    undo.setLevelsOfUndo(2);
    for (int i = 1; i <= 4; ++i) step([&] { a.set(10 * i); });
    undo.undo();
    undo.undo();
    EXPECT_EQ(a.value, 20);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(UndoTest, DisabledRegistrationRecordsNothing) {
    undo.setGroupsByEvent(false);
    Value a{undo};
    // Disabling nests: after two calls the first enable is not enough, and only the second turns
    // registration back on.
    undo.disableUndoRegistration();
    undo.disableUndoRegistration();
    a.set(1); // outside any group, yet no failure: nothing is recorded
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST_F(UndoTest, PostsItsNotifications) {
    undo.setGroupsByEvent(false);
    std::vector<std::string> log;
    // Kept so that the observers can be cancelled at the end.
    std::vector<std::shared_ptr<dk::NotificationCenter::NotificationToken>> tokens;
    const std::pair<const std::string*, const char*> names[] = {
        {&UndoManager::checkpointNotification, "checkpoint"}, {&UndoManager::didOpenGroupNotification, "open"},
        {&UndoManager::didCloseGroupNotification, "close"},   {&UndoManager::willUndoNotification, "willUndo"},
        {&UndoManager::didUndoNotification, "didUndo"},       {&UndoManager::willRedoNotification, "willRedo"},
        {&UndoManager::didRedoNotification, "didRedo"},
    };
    // The label is captured with an initializer because C++17 does not let a lambda capture a
    // structured binding directly. Observing with &undo limits the log to this manager.
    for (const auto& [name, label] : names)
        tokens.push_back(
            center.observe(*name, &undo, [&log, label = label](const dk::Notification&) { log.push_back(label); }));
    Value a{undo};
    undo.beginUndoGrouping();
    a.set(1);
    undo.endUndoGrouping();
    undo.undo();
    undo.redo();
    // Opening posts a checkpoint and then open; close follows two more checkpoints. Undo and redo
    // post only their own pairs, though the setter registers actions during both.
    EXPECT_EQ(log, (std::vector<std::string>{"checkpoint", "open", "checkpoint", "checkpoint", "close", "willUndo",
                                             "didUndo", "willRedo", "didRedo"}));
    // The observers write to the local log, so they are cancelled before it goes away.
    for (auto& token : tokens) token->cancel();
}

using UndoManagerDeathTest = UndoTest;

TEST_F(UndoManagerDeathTest, MisuseStopsTheProcess) {
    // The number in the message is matched by pattern so that edits to the manager do not break
    // the test; the anchors require the message to be the whole output.
    const std::string prefix = "^DKFoundation/UndoManager:[0-9]+: Assertion Failure: ";
    EXPECT_DEATH(undo.endUndoGrouping(), prefix + "endUndoGrouping called without a matching beginUndoGrouping\n$");
    // The statement runs in a child process, so turning groupsByEvent off here does not carry over
    // to the check after it.
    EXPECT_DEATH(
        {
            undo.setGroupsByEvent(false);
            undo.registerUndo(nullptr, [] {});
        },
        prefix + "registerUndo called outside any undo group while groupsByEvent is off\n$");
    // Undo closes a single open group by itself, but with two open it stops the process.
    EXPECT_DEATH(
        {
            undo.beginUndoGrouping();
            undo.beginUndoGrouping();
            undo.undo();
        },
        prefix + "undo called with more than one open undo group\n$");
}
