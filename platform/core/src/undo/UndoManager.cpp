/*
 * Records actions that reverse changes and replays them as undo and redo steps. Registered actions
 * gather in a stack of open groups; closing an inner group nests it in its parent, and closing the
 * outermost one makes it a step on the undo stack. With grouping by event on, an action registered
 * while no group is open starts an automatic group, which a run loop observer closes when the pass
 * exits. Undo and redo share one routine that runs a step backwards and collects what its actions
 * register as the step for the opposite stack.
 */
#include "DKFoundation/UndoManager.h"

#include "DKFoundation/DKError.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace dk {

namespace {

// The automatic group closes after every other exit observer of the pass, so that
// what they register still lands in it.
constexpr int automaticCloseOrder = std::numeric_limits<int>::max();

// An empty action name leaves the bare verb, with no trailing space.
std::string menuItemTitle(const char* verb, const std::string& actionName) {
    return actionName.empty() ? std::string(verb) : std::string(verb) + " " + actionName;
}

} // namespace

UndoManager::UndoManager(NotificationCenter& center) : center_(center) {}

// The observer's callback holds a raw this, so it has to be cancelled before the manager goes
// away.
UndoManager::~UndoManager() { stopAutomaticClose(); }

void UndoManager::post(const std::string& name) { center_.post(name, this); }

// MARK: Grouping

int UndoManager::groupingLevel() const { return static_cast<int>(openGroups_.size()); }

void UndoManager::beginUndoGrouping() { openGroup(false, false, {}); }

void UndoManager::endUndoGrouping() {
    // A replaying group belongs to replay, which removes it itself; an action may end just the
    // groups it began.
    if (openGroups_.empty() || openGroups_.back().replaying)
        DK_FATAL("endUndoGrouping called without a matching beginUndoGrouping");
    closeGroup();
}

void UndoManager::openGroup(bool automatic, bool replaying, std::string actionName) {
    if (!replaying) post(checkpointNotification);
    openGroups_.push_back(Group{{}, std::move(actionName), automatic, replaying});
    if (!replaying) post(didOpenGroupNotification);
}

void UndoManager::closeGroup() {
    post(checkpointNotification);
    // The group leaves the stack before it is filed, so the emptiness test below tells whether it
    // was the outermost.
    Group group = std::move(openGroups_.back());
    openGroups_.pop_back();
    if (group.automatic) stopAutomaticClose();
    // A begin and end with nothing registered between them adds no blank step.
    if (!group.items.empty()) {
        if (openGroups_.empty()) pushStep(undoStack_, std::move(group));
        else openGroups_.back().items.push_back(Item{nullptr, {}, std::make_unique<Group>(std::move(group))});
    }
    post(didCloseGroupNotification);
}

// Zero levels means no limit. With a limit of 3, a fourth step pushes out the oldest at the front,
// while undo and redo take from the back.
void UndoManager::pushStep(std::deque<Group>& stack, Group group) {
    stack.push_back(std::move(group));
    while (levelsOfUndo_ > 0 && stack.size() > levelsOfUndo_) stack.pop_front();
}

void UndoManager::armAutomaticClose() {
    if (automaticClose_) return;
    automaticClose_ = RunLoop::current().observe(static_cast<RunLoop::Activities>(RunLoop::Activity::exit), false,
                                                 automaticCloseOrder, RunLoop::commonModes,
                                                 [this](RunLoop::Activity) { automaticCloseFired(); });
}

void UndoManager::stopAutomaticClose() {
    if (auto observation = std::exchange(automaticClose_, nullptr)) observation->cancel();
}

void UndoManager::automaticCloseFired() {
    // The handle has to be cleared first, because armAutomaticClose returns early while one is
    // set.
    stopAutomaticClose();
    if (openGroups_.empty() || !openGroups_.front().automatic) return;
    // A group opened by hand inside the automatic one keeps it open; try again at
    // the end of the next pass.
    if (openGroups_.size() == 1) closeGroup();
    else armAutomaticClose();
}

// MARK: Registration

void UndoManager::registerUndo(const void* target, std::function<void()> action) {
    DK_ASSERT(action != nullptr, "An undo action needs a body");
    // Dropped before a group is opened or the redo stack is touched, so a disabled call changes
    // nothing.
    if (disabledCount_ > 0) return;
    if (openGroups_.empty()) {
        if (!groupsByEvent_) DK_FATAL("registerUndo called outside any undo group while groupsByEvent is off");
        openGroup(true, false, {});
        armAutomaticClose();
    }
    // A fresh change makes the recorded redo steps stale. During a replay they must stay: with
    // steps A and B, undoing B puts its opposite on the redo stack, and undoing A must not wipe
    // it.
    if (!undoing_ && !redoing_) {
        redoStack_.clear();
        post(checkpointNotification);
    }
    openGroups_.back().items.push_back(Item{target, std::move(action), nullptr});
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    // Open groups are emptied but stay open, since whoever opened them still has to close them.
    for (auto& group : openGroups_) group.items.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
    // Removes the target's actions from a group, and nested groups left empty.
    auto prune = [target](auto& self, Group& group) -> void {
        // The lambda gets itself as a parameter in order to recurse. A nested group is pruned
        // before it is tested, so one emptied by that goes in the same sweep.
        std::erase_if(group.items, [&](Item& item) {
            if (!item.group) return item.target == target;
            self(self, *item.group);
            return item.group->items.empty();
        });
    };
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& step : *stack) prune(prune, step);
        std::erase_if(*stack, [](const Group& step) { return step.items.empty(); });
    }
    for (auto& group : openGroups_) prune(prune, group);
}

// Calls nest: after two disables it takes two enables before registering works again.
void UndoManager::disableUndoRegistration() { ++disabledCount_; }

void UndoManager::enableUndoRegistration() {
    if (disabledCount_ == 0) DK_FATAL("enableUndoRegistration called without a matching disableUndoRegistration");
    --disabledCount_;
}

// MARK: Names

void UndoManager::setActionName(std::string name) {
    // The outermost group is the one that becomes the step. During a replay that is the collecting
    // group, so the name goes to the opposite step.
    if (!openGroups_.empty()) openGroups_.front().actionName = std::move(name);
    else if (!undoStack_.empty()) undoStack_.back().actionName = std::move(name);
}

std::string UndoManager::undoActionName() const {
    // An open group counts as the next step to undo once it holds something, but not during a
    // replay, when the front group is the collecting one.
    if (!undoing_ && !redoing_ && !openGroups_.empty() && !openGroups_.front().items.empty())
        return openGroups_.front().actionName;
    return undoStack_.empty() ? std::string() : undoStack_.back().actionName;
}

std::string UndoManager::redoActionName() const {
    return redoStack_.empty() ? std::string() : redoStack_.back().actionName;
}

std::string UndoManager::undoMenuItemTitle() const { return menuItemTitle("Undo", undoActionName()); }
std::string UndoManager::redoMenuItemTitle() const { return menuItemTitle("Redo", redoActionName()); }

// MARK: Undo and redo

bool UndoManager::canUndo() const {
    if (!undoStack_.empty()) return true;
    // A single open group with items can be undone because replay closes it first.
    return openGroups_.size() == 1 && !openGroups_.front().replaying && !openGroups_.front().items.empty();
}

bool UndoManager::canRedo() const { return !redoStack_.empty(); }

void UndoManager::undo() { replay(Direction::undo); }
void UndoManager::redo() { replay(Direction::redo); }

void UndoManager::replay(Direction direction) {
    const bool undoing = direction == Direction::undo;
    if (undoing_ || redoing_) DK_FATAL(std::string(undoing ? "undo" : "redo") + " called while undoing or redoing");
    if (openGroups_.size() > 1)
        DK_FATAL(std::string(undoing ? "undo" : "redo") + " called with more than one open undo group");
    // With nothing to replay, an open group (a caller's, still to be ended by
    // hand) is left alone.
    if (!(undoing ? canUndo() : canRedo())) return;
    if (openGroups_.size() == 1) closeGroup();

    auto& from = undoing ? undoStack_ : redoStack_;
    auto& to = undoing ? redoStack_ : undoStack_;
    // Checked again, since closing the group may have changed the stacks.
    if (from.empty()) return;
    Group step = std::move(from.back());
    from.pop_back();

    post(undoing ? willUndoNotification : willRedoNotification);
    bool& flag = undoing ? undoing_ : redoing_;
    flag = true;
    // What the step's actions register is collected in a group of its own, which
    // becomes the opposite step under the same name.
    openGroup(false, true, step.actionName);
    struct Restore {
        UndoManager& manager;
        bool& flag;
        bool finished = false;
        ~Restore() {
            if (finished) return;
            // An action threw: drop what was collected and leave no group open.
            while (!manager.openGroups_.empty() && !manager.openGroups_.back().replaying)
                manager.openGroups_.pop_back();
            if (!manager.openGroups_.empty()) manager.openGroups_.pop_back();
            flag = false;
        }
    } restore{*this, flag};

    auto run = [](auto& self, Group& group) -> void {
        // The last action registered runs first, in nested groups too, so each one meets the state
        // its own change left behind.
        for (auto it = group.items.rbegin(); it != group.items.rend(); ++it) {
            if (it->group) self(self, *it->group);
            else it->action();
        }
    };
    run(run, step);

    if (openGroups_.size() != 1 || !openGroups_.back().replaying) DK_FATAL("An undo action left an undo group open");
    Group collected = std::move(openGroups_.back());
    openGroups_.pop_back();
    // The normal path has done the cleanup by now, so Restore must not pop or reset again.
    restore.finished = true;
    flag = false;
    collected.replaying = false;
    // A step whose actions registered nothing leaves no opposite step.
    if (!collected.items.empty()) pushStep(to, std::move(collected));
    post(undoing ? didUndoNotification : didRedoNotification);
}

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    levelsOfUndo_ = levels;
    if (levels == 0) return;
    while (undoStack_.size() > levels) undoStack_.pop_front();
    while (redoStack_.size() > levels) redoStack_.pop_front();
}

} // namespace dk
