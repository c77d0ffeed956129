// Undo groups per burst of activity: bursts in one pass, drags across passes, the
// coalescing states, action names, the group count and the undo listeners.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <FacetryKit/IconDocument.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "DocumentTestSupport.h"

namespace facetry {
namespace {

using namespace facetry::testing;
using Group = IconComposition::Group;
using Layer = IconComposition::Layer;
using MemberSet = IconDocument::MemberSet;

// Where the document stands with its undo group, as state() reads it: idle has no group waiting to
// be closed, armed has a run loop observation pending for the end of the pass, and waiting has the
// closing timer scheduled. In both armed and waiting the undo manager has one group open.
enum class State { idle, armed, waiting };

// Turns a state into text so that EXPECT_STREQ prints "armed" and "waiting" on a mismatch, not
// bare numbers.
const char* name(State state) {
    switch (state) {
    case State::idle: return "idle";
    case State::armed: return "armed";
    case State::waiting: return "waiting";
    }
    // Reached by a value outside the three enumerators.
    return "?";
}

// Sets up a document with two groups and an undo manager on a notification center of its own.
// Tests edit a group, then move the run loop and its clock by hand, and read the outcome from
// three sides: the document's state and counts, the manager's grouping level and close
// notifications, and the member sets the undo listener was told.
class UndoCoalescing : public DocumentRunLoopTest {
protected:
    void SetUp() override {
        DocumentRunLoopTest::SetUp();
        document = IconDocument::make();
        first = Group::make("First");
        second = Group::make("Second");
        // Added before the window's undo manager arrives, so they are no edit.
        document->iconComposition()->appendGroups({first, second});
        // The manager posts to the fixture's center, and the observer below filters on this one
        // manager, so no other manager's closings are counted.
        undoManager = std::make_shared<dk::UndoManager>(center);
        // Observed before the document gets the manager, so groupsClosed misses no group the
        // document opens.
        closings = center.observe(dk::UndoManager::didCloseGroupNotification, undoManager.get(),
                                  [this](const dk::Notification&) { ++groupsClosed; });
        document->setUndoManager(undoManager);
        listenerToken = document->registerUndoListener([this](const MemberSet& members) { told.push_back(members); });
    }

    void TearDown() override {
        DocumentRunLoopTest::TearDown();
        document.reset();
        // The observer writes to the fixture through this, so it is cancelled while the fixture is
        // still whole.
        closings->cancel();
    }

    // Derives the state from the document's two closing mechanisms. The timer is asked first, and
    // its mere existence is not enough: it must be scheduled, otherwise the observation decides
    // between armed and idle.
    State state() const {
        const auto& coalescer = document->undoCoalescingTimer();
        if (coalescer && coalescer->status() == dk::RunLoop::Coalescer::Status::scheduled) return State::waiting;
        if (document->undoGroupClosingRunloopObservation()) return State::armed;
        return State::idle;
    }

    // One edit of a member; every call writes a new value.
    void edit(const std::shared_ptr<Group>& group) { group->setName("edit " + std::to_string(++edits)); }

    // Brings the document into a state, starting from idle.
    void enter(State target) {
        if (target == State::idle) return;
        edit(first);
        // Gives waiting only if the current event is neither a drag nor a pressure change, since
        // those would re-arm the group. Callers leave events->kind unset here.
        if (target == State::waiting) pass();
    }

    // Declared ahead of the token and the manager, so it is destroyed after these members.
    dk::NotificationCenter center;
    std::shared_ptr<dk::NotificationCenter::NotificationToken> closings;
    // Counts closings reported by the manager itself, whoever asked for them, and so checks the
    // document's own count independently.
    int groupsClosed = 0;
    std::shared_ptr<IconDocument> document;
    std::shared_ptr<dk::UndoManager> undoManager;
    std::shared_ptr<Group> first;
    std::shared_ptr<Group> second;
    CancellationToken listenerToken;
    // One entry per call of the listener, in order, so its size also shows how often the listener
    // was called.
    std::vector<MemberSet> told;
    // Shared by both groups: editing first, second, first gives "edit 1", "edit 2", "edit 3".
    int edits = 0;
};

// Wraps groups the way the document reports them, for comparing with what listeners and change
// queries return.
MemberSet membersOf(std::initializer_list<std::shared_ptr<Group>> groups) {
    MemberSet members;
    for (const auto& group : groups) members.insert(SelectableIconMember::group(group));
    return members;
}

TEST_F(UndoCoalescing, ABurstInOnePassUndoesAsOneStep) {
    document->setPendingUndoActionName("Rename");
    edit(first);
    edit(second);
    edit(first);
    // The group counts from its first edit, while it is still open; closing it later adds nothing.
    EXPECT_EQ(document->changeGroupCount(), 1);
    EXPECT_EQ(undoManager->groupingLevel(), 1);
    settle();
    EXPECT_EQ(undoManager->groupingLevel(), 0);
    EXPECT_EQ(undoManager->undoActionName(), "Rename");

    undoManager->undo();
    EXPECT_EQ(first->name(), "First");
    EXPECT_EQ(second->name(), "Second");
    EXPECT_EQ(document->changeGroupCount(), 0);
    EXPECT_FALSE(undoManager->canUndo());
    // Asserted, not expected, because the next line indexes the first entry.
    ASSERT_EQ(told.size(), 1u);
    // Three edits, two members: the group edited twice is named once.
    EXPECT_EQ(told[0], membersOf({first, second}));

    // Redoing applies the group again and tells nobody.
    undoManager->redo();
    // The third edit was the last to touch this group, so redo ends on its value, not on "edit 1".
    EXPECT_EQ(first->name(), "edit 3");
    EXPECT_EQ(document->changeGroupCount(), 1);
    EXPECT_EQ(told.size(), 1u);
    // Changes made while redoing join the members without opening a group.
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(document->coalescedModifiedMembersInCurrentUndoGroup(), membersOf({first, second}));
}

TEST_F(UndoCoalescing, BurstsInSeparatePassesAreSeparateSteps) {
    edit(first);
    settle();
    edit(second);
    settle();
    EXPECT_EQ(document->changeGroupCount(), 2);
    // Takes back the second burst alone: the first group keeps "edit 1", and the listener hears of
    // the second group only.
    undoManager->undo();
    EXPECT_EQ(second->name(), "Second");
    EXPECT_EQ(first->name(), "edit 1");
    EXPECT_EQ(document->changeGroupCount(), 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], membersOf({second}));
}

TEST_F(UndoCoalescing, ADragKeepsOneGroupOpenUntilItEnds) {
    // The current event is what the pass looks at when it decides between re-arming and starting
    // the wait, so this holds for all five steps.
    events->kind = DKUserEventKind::leftMouseDragged;
    for (int step = 0; step < 5; ++step) {
        edit(step % 2 ? first : second);
        pass();
        // Far longer than the coalescing delay: the drag is still under way.
        advance(2);
        pass();
        EXPECT_EQ(state(), State::armed) << step;
        EXPECT_EQ(undoManager->groupingLevel(), 1) << step;
    }
    // The drag ends. The next pass starts the wait, and the full delay after it must elapse before
    // the group closes.
    events->kind = DKUserEventKind::other;
    pass();
    EXPECT_EQ(state(), State::waiting);
    advance(IconDocument::undoCoalescingDelay);
    pass();
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(undoManager->groupingLevel(), 0);
    // Five edits over many passes still make one group, so the single undo below restores both
    // names.
    EXPECT_EQ(document->changeGroupCount(), 1);

    undoManager->undo();
    EXPECT_EQ(first->name(), "First");
    EXPECT_EQ(second->name(), "Second");
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(UndoCoalescing, OnlyDragsAndPressureKeepTheGroupArmed) {
    struct Case {
        // Empty means the loop has no current event, which starts the wait just as an unrelated
        // event does.
        std::optional<DKUserEventKind> event;
        State after;
    };
    const Case cases[] = {
        {DKUserEventKind::leftMouseDragged, State::armed},  {DKUserEventKind::rightMouseDragged, State::armed},
        {DKUserEventKind::otherMouseDragged, State::armed}, {DKUserEventKind::pressureChanged, State::armed},
        {DKUserEventKind::other, State::waiting},           {std::nullopt, State::waiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event ? static_cast<int>(*c.event) : -1);
        events->kind = c.event;
        edit(first);
        pass();
        EXPECT_STREQ(name(state()), name(c.after));
        events->kind.reset();
        // Closes directly from whichever state the case reached, so the next case's edit opens a
        // fresh group.
        document->closeCoalescingUndoGroups();
        EXPECT_EQ(state(), State::idle);
    }
}

// Each row brings the document into a state, applies one event and checks the resulting state, the
// groups begun and the groups ended. Rows share one document, so counts are compared as
// differences and each row cleans up after itself.
TEST_F(UndoCoalescing, StateTable) {
    enum class Event {
        change,
        changeNamedLikeCurrent,
        changeNamedOtherwise,
        passWithDrag,
        passWithOther,
        delayPasses,
        partOfDelayPasses,
        close
    };
    struct Case {
        const char* what;
        State from;
        Event event;
        State to;
        int groupsBegun; // change of changeGroupCount
        int groupsEnded; // steps added to the undo stack
    };
    const Case cases[] = {
        {"first change opens a group", State::idle, Event::change, State::armed, 1, 0},
        {"change while armed joins", State::armed, Event::change, State::armed, 0, 0},
        {"same name continues", State::armed, Event::changeNamedLikeCurrent, State::armed, 0, 0},
        {"other name closes and reopens", State::armed, Event::changeNamedOtherwise, State::armed, 1, 1},
        {"other name while waiting", State::waiting, Event::changeNamedOtherwise, State::armed, 1, 1},
        {"change while waiting re-arms", State::waiting, Event::change, State::armed, 0, 0},
        {"drag re-arms", State::armed, Event::passWithDrag, State::armed, 0, 0},
        {"other event starts the wait", State::armed, Event::passWithOther, State::waiting, 0, 0},
        {"the delay closes", State::waiting, Event::delayPasses, State::idle, 0, 1},
        {"less than the delay waits", State::waiting, Event::partOfDelayPasses, State::waiting, 0, 0},
        {"closing while armed", State::armed, Event::close, State::idle, 0, 1},
        {"closing while waiting", State::waiting, Event::close, State::idle, 0, 1},
        {"closing while idle", State::idle, Event::close, State::idle, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The edit in enter() takes this name, so a group open at the start of a row is called
        // "Current". Rows starting idle open none, and the name stays pending.
        document->setPendingUndoActionName("Current");
        enter(c.from);
        ASSERT_EQ(state(), c.from);
        // Taken after enter(), so the group it opened is not charged to the event. For "other name
        // closes and reopens" the count goes up by 1 and one closing is reported, though one group
        // is open before and after.
        const auto count = document->changeGroupCount();
        const std::string currentName = undoManager->undoActionName();
        const int closedBefore = groupsClosed;

        switch (c.event) {
        case Event::change: edit(first); break;
        case Event::changeNamedLikeCurrent:
            document->setPendingUndoActionName(currentName);
            edit(second);
            // A matching name joins the open group, and since no new group took the name it is
            // still pending.
            EXPECT_EQ(document->pendingUndoActionName(), currentName);
            break;
        case Event::changeNamedOtherwise:
            document->setPendingUndoActionName("Other");
            edit(second);
            // A differing name was used up by the group it opened.
            EXPECT_EQ(document->pendingUndoActionName(), std::nullopt);
            EXPECT_EQ(undoManager->undoActionName(), "Other");
            break;
        case Event::passWithDrag:
            events->kind = DKUserEventKind::leftMouseDragged;
            pass();
            events->kind.reset();
            break;
        case Event::passWithOther:
            events->kind = DKUserEventKind::other;
            pass();
            events->kind.reset();
            break;
        case Event::delayPasses:
            advance(IconDocument::undoCoalescingDelay);
            pass();
            break;
        case Event::partOfDelayPasses:
            // Stops short of the deadline, so the pass finds no timer due and the group stays
            // open.
            advance(IconDocument::undoCoalescingDelay * 0.8);
            pass();
            break;
        case Event::close: document->closeCoalescingUndoGroups(); break;
        }

        EXPECT_STREQ(name(state()), name(c.to));
        EXPECT_EQ(document->changeGroupCount() - count, c.groupsBegun);
        // The level is 1 for armed and waiting alike, so a reopened group must not nest inside the
        // old one.
        EXPECT_EQ(undoManager->groupingLevel(), c.to == State::idle ? 0 : 1);
        EXPECT_EQ(groupsClosed - closedBefore, c.groupsEnded);

        // Ends any group the row left open before the history is emptied. The pending name is
        // cleared too, since rows that opened no group still hold it.
        document->closeCoalescingUndoGroups();
        document->setPendingUndoActionName(std::nullopt);
        undoManager->removeAllActions();
    }
}

TEST_F(UndoCoalescing, PendingNameNamesTheNextGroupAndIsCleared) {
    document->setPendingUndoActionName("Duplicate");
    EXPECT_EQ(document->changeGroupCount(), 0);
    edit(first);
    // The name is taken when the group opens, not when it closes.
    EXPECT_EQ(document->pendingUndoActionName(), std::nullopt);
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "Duplicate");
    // Unnamed groups take no name from the last one.
    edit(second);
    settle();
    EXPECT_EQ(undoManager->undoActionName(), "");
}

// In units of the delay: the first wait runs 0.8, then the edit re-arms and the next pass starts a
// new wait. After another 0.8 the group is still open although 1.6 have passed in all; the last
// 0.2 completes the new wait. Both edits land in one group.
TEST_F(UndoCoalescing, AChangeDuringTheWaitRestartsIt) {
    edit(first);
    pass();
    advance(IconDocument::undoCoalescingDelay * 0.8);
    edit(second);
    EXPECT_EQ(state(), State::armed);
    pass();
    advance(IconDocument::undoCoalescingDelay * 0.8);
    pass();
    EXPECT_EQ(state(), State::waiting);
    advance(IconDocument::undoCoalescingDelay * 0.2);
    pass();
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(document->changeGroupCount(), 1);
}

TEST_F(UndoCoalescing, WithoutAnUndoManagerNothingIsRecorded) {
    // Edits still reach the model, but no group opens and no member is collected. The detached
    // manager is checked as well, so nothing may slip into its history.
    document->setUndoManager(nullptr);
    edit(first);
    EXPECT_EQ(first->name(), "edit 1");
    EXPECT_EQ(state(), State::idle);
    EXPECT_EQ(document->changeGroupCount(), 0);
    EXPECT_TRUE(document->coalescedModifiedMembersInCurrentUndoGroup().empty());
    EXPECT_FALSE(undoManager->canUndo());
}

// A view redraws only what changed since it last looked: the members the changes
// named (by an edit or an undo), or nothing to go by once a change named none.
TEST_F(UndoCoalescing, TheMembersChangedSinceACountAreTheOnesTheChangesNamed) {
    const auto composition = document->iconComposition();
    struct Case {
        const char* what;
        // Done before the count is taken.
        std::function<void()> before;
        std::function<void()> change;
        // An empty set means nothing changed; no value means the change can't be pinned to
        // members, so a view has to redraw everything.
        std::optional<MemberSet> expected;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"nothing", none, none, MemberSet{}},
        {"one group's name", none, [&] { edit(first); }, membersOf({first})},
        {"both groups, one twice", none,
         [&] {
             edit(first);
             edit(second);
             edit(first);
         },
         membersOf({first, second})},
        {"an undo", [&] { edit(second); }, [&] { undoManager->undo(); }, membersOf({second})},
        {"the icon's own setting", none, [&] { composition->setAssumedSVGColorSpace(AssumedSVGColorSpace::displayP3); },
         MemberSet{SelectableIconMember::icon(composition)}},
        {"a group added", none, [&] { composition->appendGroups({Group::make("Third")}); }, std::nullopt},
        // The undo step names the member that left, but the list it left changed.
        {"a group removed", none, [&] { composition->removeGroup(second); }, std::nullopt},
        {"a group's name, then a group added", none,
         [&] {
             edit(first);
             composition->appendGroups({Group::make("Fourth")});
         },
         std::nullopt},
        {"more changes than are remembered", none,
         [&] {
             // Every edit names the same group, yet the answer is no value: once older changes are
             // forgotten, the list of members can't be vouched for.
             for (int i = 0; i < 2000; ++i) edit(first);
         },
         std::nullopt},
    };
    // The cases run in order on one document. The second group is gone after "a group removed", so
    // later cases edit the first one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        // Closes the group made by the preparation, so the undo case takes back a finished step
        // and the change itself falls after the count.
        settle();
        const std::uint64_t since = document->registeredChangeCount();
        c.change();
        EXPECT_EQ(document->membersChangedSince(since), c.expected);
        // Nothing changed since now, and a count not reached yet tells nothing.
        EXPECT_EQ(document->membersChangedSince(document->registeredChangeCount()), MemberSet{});
        EXPECT_EQ(document->membersChangedSince(document->registeredChangeCount() + 1), std::nullopt);
        settle();
    }
}

TEST_F(UndoCoalescing, CancelledListenersAreNotTold) {
    int otherCalls = 0;
    auto other = document->registerUndoListener([&](const MemberSet&) { ++otherCalls; });
    // The fixture's own listener is the other one; it must still be told after this one is
    // cancelled.
    EXPECT_EQ(document->undoListenerCount(), 2u);
    other.cancel();
    EXPECT_EQ(document->undoListenerCount(), 1u);
    edit(first);
    settle();
    undoManager->undo();
    EXPECT_EQ(otherCalls, 0);
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(UndoCoalescing, AReleasedDocumentIsNeverCalledBack) {
    int calls = 0;
    auto token = document->registerUndoListener([&](const MemberSet&) { ++calls; });
    edit(first);
    // An armed group would keep the document alive through its pending observation, so the group
    // is closed before the release.
    document->closeCoalescingUndoGroups();
    std::weak_ptr<IconDocument> weak = document;
    document.reset();
    // Neither the history nor the listener's token keeps it.
    EXPECT_TRUE(weak.expired());
    // The manager outlives the document and its steps still work on the model, but there is no
    // document left to tell listeners.
    undoManager->undo();
    EXPECT_EQ(first->name(), "First");
    EXPECT_EQ(calls, 0);
    // Cancelling must also work once the document it was registered with is gone.
    token.cancel();
}

TEST_F(UndoCoalescing, ReleasingWhileWaitingWithdrawsTheClose) {
    edit(first);
    pass();
    ASSERT_EQ(state(), State::waiting);
    document.reset();
    // Unlike the armed observation, the scheduled timer does not keep the document, and releasing
    // the document leaves no deadline behind.
    EXPECT_FALSE(loop.nextTimerDeadline(dk::RunLoop::defaultMode).has_value());
    // The open group is left to its undo manager.
    EXPECT_EQ(undoManager->groupingLevel(), 1);
    // The document that would have closed the group is gone, so the test ends it.
    undoManager->endUndoGrouping();
}

TEST_F(UndoCoalescing, ReleasingWhileArmedLastsUntilThePassEnds) {
    edit(first);
    ASSERT_EQ(state(), State::armed);
    std::weak_ptr<IconDocument> weak = document;
    document.reset();
    // The pending observer holds it until its pass ends; then nothing is left.
    EXPECT_FALSE(weak.expired());
    pass();
    EXPECT_TRUE(weak.expired());
    // The pass would normally have started the wait; with the document released, no timer may
    // remain.
    EXPECT_FALSE(loop.nextTimerDeadline(dk::RunLoop::defaultMode).has_value());
    EXPECT_EQ(undoManager->groupingLevel(), 1);
    undoManager->endUndoGrouping();
}

TEST_F(UndoCoalescing, UndoingStraightFromTheManagerLeavesAConsistentHistory) {
    edit(first);
    // The manager closes the open group itself before undoing it.
    undoManager->undo();
    EXPECT_EQ(first->name(), "First");
    EXPECT_EQ(document->changeGroupCount(), 0);
    // Lets whatever the edit left pending run after the manager has already closed the group. It
    // must neither close a group twice nor open one, which would cost the redo step.
    settle();
    EXPECT_EQ(undoManager->groupingLevel(), 0);
    EXPECT_TRUE(undoManager->canRedo());
    undoManager->redo();
    EXPECT_EQ(first->name(), "edit 1");
    EXPECT_EQ(document->changeGroupCount(), 1);
}

TEST_F(UndoCoalescing, OpeningAGroupOffTheMainThreadStops) {
    // The statement starts a thread, so the death test re-runs the test program for its child
    // process instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The edit happens in the child process, so the fixture here stays untouched; the join keeps
    // the child there until the edit stops it.
    EXPECT_DEATH(std::thread([this] { edit(first); }).join(), "Undo groups are closed by the main run loop only");
}

} // namespace
} // namespace facetry
