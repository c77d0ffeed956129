#pragma once

// Undo and redo stacks of groups of actions. Every action registered between the
// outermost beginUndoGrouping() and its endUndoGrouping() is one step: undo() runs
// the step's actions in reverse order of registration, and what they register
// while undoing becomes the matching redo step (and the reverse while redoing).
//
// With groupsByEvent (the default) a registration made outside any group opens a
// group of its own, which closes at the exit of the current run loop's pass (in
// any common mode). Callers that group by hand may switch it off; a registration
// outside any group is then a programming error.
//
// One thread: the thread of the run loop it groups with.

#include <DKFoundation/DKFoundationExport.h>

#include <DKFoundation/NotificationCenter.h>
#include <DKFoundation/RunLoop.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dk {

class DK_FOUNDATION_EXPORT UndoManager {
public:
    // Posted to the manager's notification centre with the manager as the object.
    static inline const std::string willUndoNotification = "dk.undo.willUndo";
    static inline const std::string didUndoNotification = "dk.undo.didUndo";
    static inline const std::string willRedoNotification = "dk.undo.willRedo";
    static inline const std::string didRedoNotification = "dk.undo.didRedo";
    // At every registration outside undo and redo, and as a group opens or closes.
    static inline const std::string checkpointNotification = "dk.undo.checkpoint";
    static inline const std::string didOpenGroupNotification = "dk.undo.didOpenGroup";
    static inline const std::string didCloseGroupNotification = "dk.undo.didCloseGroup";

    explicit UndoManager(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Grouping. An empty group leaves no step behind.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;
    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }

    // Records `action` in the innermost open group. `target` identifies the object
    // the action works on, for removeAllActionsWithTarget(). A registration outside
    // undo and redo clears the redo stack.
    void registerUndo(const void* target, std::function<void()> action);
    // Clears both stacks and empties the open groups, which stay open.
    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);

    // Registrations are ignored while disabled; the calls nest.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disabledCount_ == 0; }

    // Names the step being built (the outermost open group), or else the step that
    // undo() would undo now.
    void setActionName(std::string name);
    // The name of what undo() would undo now (the open group, when one holds
    // actions, else the top of the undo stack); empty when it has none.
    std::string undoActionName() const;
    std::string redoActionName() const;
    // "Undo" or "Redo", followed by a space and the action name when there is one.
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    bool canUndo() const;
    bool canRedo() const;
    // When there is something to replay, a single open group is closed first; with
    // more than one open it is a programming error, as is calling either while
    // undoing or redoing. With nothing to replay they do nothing.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The most steps each stack keeps, the oldest dropped first; 0 keeps all.
    std::size_t levelsOfUndo() const { return levelsOfUndo_; }
    void setLevelsOfUndo(std::size_t levels);

private:
    struct Group;
    struct Item {
        const void* target = nullptr;
        std::function<void()> action;
        std::unique_ptr<Group> group;
    };
    struct Group {
        std::vector<Item> items;
        std::string actionName;
        bool automatic = false; // opened by a registration under groupsByEvent
        bool replaying = false; // opened by undo() or redo() to collect the opposite step
    };
    enum class Direction { undo, redo };

    void post(const std::string& name);
    void openGroup(bool automatic, bool replaying, std::string actionName);
    void closeGroup();
    void pushStep(std::deque<Group>& stack, Group group);
    void replay(Direction direction);
    void armAutomaticClose();
    void automaticCloseFired();
    void stopAutomaticClose();

    NotificationCenter& center_;
    std::deque<Group> undoStack_;
    std::deque<Group> redoStack_;
    std::vector<Group> openGroups_;
    bool groupsByEvent_ = true;
    bool undoing_ = false;
    bool redoing_ = false;
    int disabledCount_ = 0;
    std::size_t levelsOfUndo_ = 0;
    std::shared_ptr<RunLoop::Observation> automaticClose_;
};

} // namespace dk
