#pragma once

// The application's document, one per window: it owns the composition being
// edited, opens and saves it as a package, and gathers the model's undo
// registrations into one undo group per burst of user activity.
//
// A group opens at the first change, stays open while the main run loop keeps
// delivering changes or drags, and closes half a second after activity stops or
// when a caller closes it. Undoing a group tells the undo listeners which members
// it changed and lowers changeGroupCount, which counts the groups applied.
//
// Main thread only. Every field but id() is observable by its key.

#include <FacetryKit/FacetryKitExport.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <DKFoundation/DKFileWrapper.h>
#include <DKFoundation/DKUUID.h>
#include <DKFoundation/RunLoop.h>
#include <DKFoundation/UndoManager.h>
#include <FacetryKit/CancellationToken.h>
#include <FacetryModel/FacetryDocument.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <FacetryModel/ObservableModelObject.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {

class FACETRY_KIT_EXPORT IconDocument final : public ObservableModelObject, public FacetryDocument {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    using MemberSet = std::unordered_set<SelectableIconMember>;
    using UndoListener = std::function<void(const MemberSet& modifiedMembers)>;

    // The one content type the document reads and writes.
    static constexpr const char* facetryIcon = "com.tessaly.facetry.icon";

    // What the platform hands over to open a document: the package as read.
    struct ReadConfiguration {
        DKFileWrapperPtr file;
        std::string contentType = facetryIcon;
    };
    // What the platform hands over to save; nothing of it is consulted.
    struct WriteConfiguration {
        std::string contentType = facetryIcon;
        DKFileWrapperPtr existingFile;
    };
    // The plain copy of the document that saving works from.
    struct Snapshot {
        IconComposition::Snapshot iconComposition;
        bool operator==(const Snapshot&) const = default;
    };

    // Observed keys.
    static inline const std::string sourceFileWrapperKey = "sourceFileWrapper";
    static inline const std::string iconCompositionKey = "iconComposition";
    static inline const std::string undoManagerKey = "undoManager";
    static inline const std::string undoListenersKey = "undoListeners";
    static inline const std::string changeGroupCountKey = "changeGroupCount";
    static inline const std::string undoCoalescingTimerKey = "undoCoalescingTimer";
    static inline const std::string undoGroupClosingRunloopObservationKey = "undoGroupClosingRunloopObservation";
    static inline const std::string coalescedModifiedMembersInCurrentUndoGroupKey =
        "coalescedModifiedMembersInCurrentUndoGroup";
    static inline const std::string pendingUndoActionNameKey = "pendingUndoActionName";

    // How long a burst may pause before its group closes.
    static constexpr double undoCoalescingDelay = 0.5;

    // A new document over the built-in template.
    static std::shared_ptr<IconDocument> make();
    // Opens a package; the package's read error is thrown unchanged and no
    // document results.
    static std::shared_ptr<IconDocument> make(const ReadConfiguration& configuration);
    IconDocument(MakeKey, std::shared_ptr<IconComposition> composition, DKFileWrapperPtr sourceFileWrapper);
    // Removes a pending run-loop observer and withdraws a pending close; an open
    // undo group stays open.
    ~IconDocument() override;

    static const std::vector<std::string>& readableContentTypes();
    static const std::vector<std::string>& writableContentTypes();

    // Saving: a value copy that later edits leave alone, then its package, always
    // a new folder. Serialisation errors are thrown unchanged.
    Snapshot snapshot(const std::string& contentType) const;
    DKFileWrapperPtr fileWrapper(const Snapshot& snapshot, const WriteConfiguration& configuration) const;

    // Identity of this document object: constant, never saved, not observed.
    const DKUUID& id() const { return id_; }

    // Writes of an equal value (the same object, for the references) store
    // silently; other writes are announced.
    DKFileWrapperPtr sourceFileWrapper() const { return sourceFileWrapper_; }
    const std::shared_ptr<IconComposition>& iconComposition() const { return iconComposition_; }
    // The new composition joins this document and the one it replaces leaves it.
    void setIconComposition(std::shared_ptr<IconComposition> composition);
    const std::shared_ptr<dk::UndoManager>& undoManager() const { return undoManager_; }
    void setUndoManager(std::shared_ptr<dk::UndoManager> undoManager);
    std::int64_t changeGroupCount() const { return changeGroupCount_; }
    // Moves on with every change a member of the document registers (an edit, an
    // undo, a redo): equal counts mean the document's members are as they were.
    // Not observed.
    std::uint64_t registeredChangeCount() const { return registeredChangeCount_; }
    // The members whose own values changed after the count was `since`, each once, so
    // a view can redraw those alone; none when that cannot be told: a change named no
    // member (the structure, the assets) or too many came to be remembered.
    std::optional<MemberSet> membersChangedSince(std::uint64_t since) const;
    const std::optional<std::string>& pendingUndoActionName() const { return pendingUndoActionName_; }
    // Callers set it just before the changes the name describes.
    void setPendingUndoActionName(std::optional<std::string> name);
    const MemberSet& coalescedModifiedMembersInCurrentUndoGroup() const { return coalescedModifiedMembers_; }
    const std::shared_ptr<dk::RunLoop::Coalescer>& undoCoalescingTimer() const { return undoCoalescingTimer_; }
    const std::shared_ptr<dk::RunLoop::Observation>& undoGroupClosingRunloopObservation() const {
        return undoGroupClosingObservation_;
    }
    std::size_t undoListenerCount() const { return undoListeners_.size(); }

    // Whether a group opened by the document is still open.
    bool isCoalescingUndoGroup() const;

    // The model's undo registration: without an undo manager nothing is recorded.
    void registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                      std::function<void()> action) override;
    // A change of the structure, which names no member to the views (membersChangedSince).
    void registerStructureChange() override;
    // Ends the open group now; nothing happens when none is open.
    void closeCoalescingUndoGroups();
    void ensureNextSequenceOfModificationsIsANewUndoEvent() { closeCoalescingUndoGroups(); }

    // Calls `listener` with the members a group changed whenever the group is
    // undone. The token removes it again; it does not keep the document alive.
    CancellationToken registerUndoListener(UndoListener listener);

private:
    std::shared_ptr<IconDocument> self();
    std::weak_ptr<IconDocument> weakSelf();

    void armUndoGroupClosingObserver();
    void undoGroupClosingObserverFired();
    void finishCoalescedUndoGroup();
    // Registers the listeners' action for the open group and ends it, unless the
    // group was already closed by someone else.
    void endCoalescedUndoGroup(dk::UndoManager& undoManager);
    void adjustChangeGroupCount(std::int64_t by);
    void notifyUndoListeners(const MemberSet& modifiedMembers) const;
    void removeUndoListener(const DKUUID& id);

    void setChangeGroupCount(std::int64_t count);
    void setCoalescedModifiedMembers(MemberSet members);
    void setUndoGroupClosingObservation(std::shared_ptr<dk::RunLoop::Observation> observation);
    // Takes the pending observation out and removes its observer from the run loop.
    void cancelUndoGroupClosingObservation();
    // Counts a change, and keeps the member it named (none: it named none).
    void noteChange(std::optional<SelectableIconMember> member);

    DKFileWrapperPtr sourceFileWrapper_;
    std::shared_ptr<IconComposition> iconComposition_;
    std::shared_ptr<dk::UndoManager> undoManager_;
    std::map<DKUUID, UndoListener> undoListeners_;
    std::int64_t changeGroupCount_ = 0;
    std::uint64_t registeredChangeCount_ = 0;
    // The member each of the last registered changes named (none: it named none), oldest first.
    std::deque<std::optional<SelectableIconMember>> recentChanges_;
    const DKUUID id_;
    std::shared_ptr<dk::RunLoop::Coalescer> undoCoalescingTimer_;
    std::shared_ptr<dk::RunLoop::Observation> undoGroupClosingObservation_;
    MemberSet coalescedModifiedMembers_;
    std::optional<std::string> pendingUndoActionName_;
};

} // namespace facetry
