// One undo group per burst of user activity. The first change of a burst opens
// the group and arms a one-shot observer of the main run loop's exit; at the end
// of a pass it re-arms while the user is still dragging (or pressing), and
// otherwise starts the half-second coalescer whose run closes the group. A change
// during the wait withdraws the coalescer and arms the observer again.

#include <FacetryKit/IconDocument.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKUserEventSource.h>

#include <utility>

namespace facetry {

bool IconDocument::isCoalescingUndoGroup() const {
    const bool coalescerBusy = undoCoalescingTimer_ &&
                               undoCoalescingTimer_->status() != dk::RunLoop::Coalescer::Status::idle;
    return coalescerBusy || undoGroupClosingObservation_ != nullptr;
}

void IconDocument::noteChange(std::optional<SelectableIconMember> member) {
    ++registeredChangeCount_;
    recentChanges_.push_back(std::move(member));
    // Enough for a burst of edits between two passes of the run loop.
    if (recentChanges_.size() > 512) recentChanges_.pop_front();
}

void IconDocument::registerStructureChange() { noteChange(std::nullopt); }

void IconDocument::registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                                std::function<void()> action) {
    noteChange(forSelectableMember ? std::optional(forSelectableMember->asSelectableIconMember()) : std::nullopt);
    const auto undoManager = undoManager_;
    if (!undoManager) return;

    if (!undoManager->isUndoing() && !undoManager->isRedoing()) {
        if (pendingUndoActionName_ && *pendingUndoActionName_ != undoManager->undoActionName())
            closeCoalescingUndoGroups();
        if (isCoalescingUndoGroup()) {
            // While only the observer waits, the pass under way already covers this change.
            if (undoCoalescingTimer_ && undoCoalescingTimer_->status() != dk::RunLoop::Coalescer::Status::idle) {
                undoCoalescingTimer_->cancelCoalescing();
                armUndoGroupClosingObserver();
            }
        } else {
            undoManager->beginUndoGrouping();
            setCoalescedModifiedMembers({});
            if (pendingUndoActionName_) {
                undoManager->setActionName(*pendingUndoActionName_);
                setPendingUndoActionName(std::nullopt);
            }
            adjustChangeGroupCount(1);
            armUndoGroupClosingObserver();
        }
    }

    if (forSelectableMember) {
        const SelectableIconMember member = forSelectableMember->asSelectableIconMember();
        if (!coalescedModifiedMembers_.contains(member)) {
            MemberSet members = coalescedModifiedMembers_;
            members.insert(member);
            setCoalescedModifiedMembers(std::move(members));
        }
    }
    undoManager->registerUndo(this, [action = std::move(action)] { action(); });
}

std::optional<IconDocument::MemberSet> IconDocument::membersChangedSince(std::uint64_t since) const {
    if (since > registeredChangeCount_) return std::nullopt;
    const std::uint64_t count = registeredChangeCount_ - since;
    if (count > recentChanges_.size()) return std::nullopt;
    MemberSet members;
    for (auto change = recentChanges_.end() - std::ptrdiff_t(count); change != recentChanges_.end(); ++change) {
        if (!*change) return std::nullopt;
        members.insert(**change);
    }
    return members;
}

void IconDocument::armUndoGroupClosingObserver() {
    dk::RunLoop& mainLoop = dk::RunLoop::main();
    DK_ASSERT(&dk::RunLoop::current() == &mainLoop, "Undo groups are closed by the main run loop only");
    // The observer keeps the document until it fires or is removed, so the group
    // of a document released meanwhile still gets its coalescer withdrawn.
    auto observer =
        std::make_shared<dk::RunLoop::Observer>(static_cast<dk::RunLoop::Activities>(dk::RunLoop::Activity::exit),
                                                false, 0,
                                                [document = self()](dk::RunLoop::Observer&, dk::RunLoop::Activity) {
                                                    document->undoGroupClosingObserverFired();
                                                });
    mainLoop.addObserver(observer, dk::RunLoop::defaultMode);
    setUndoGroupClosingObservation(
        std::make_shared<dk::RunLoop::Observation>(mainLoop, std::move(observer), dk::RunLoop::defaultMode));
}

void IconDocument::cancelUndoGroupClosingObservation() {
    auto observation = undoGroupClosingObservation_;
    setUndoGroupClosingObservation(nullptr);
    if (observation) observation->cancel();
}

void IconDocument::undoGroupClosingObserverFired() {
    cancelUndoGroupClosingObservation();

    const auto kind = DKUserEventSource::currentKind();
    if (kind && DKUserEventContinuesGesture(*kind)) {
        armUndoGroupClosingObserver();
        return;
    }

    auto coalescer = undoCoalescingTimer_;
    if (!coalescer) {
        coalescer = dk::RunLoop::Coalescer::make(dk::RunLoop::Coalescer::Delay::time(undoCoalescingDelay),
                                                 [document = weakSelf()] {
                                                     if (auto strong = document.lock())
                                                         strong->finishCoalescedUndoGroup();
                                                 });
    }
    announceChange(undoCoalescingTimerKey, [&] { undoCoalescingTimer_ = coalescer; });
    coalescer->scheduleCoalescing();
}

void IconDocument::finishCoalescedUndoGroup() {
    if (const auto undoManager = undoManager_) endCoalescedUndoGroup(*undoManager);
}

void IconDocument::closeCoalescingUndoGroups() {
    if (!undoCoalescingTimer_ || undoCoalescingTimer_->status() == dk::RunLoop::Coalescer::Status::idle) {
        if (!undoGroupClosingObservation_) return;
        cancelUndoGroupClosingObservation();
    } else {
        undoCoalescingTimer_->cancelCoalescing();
    }
    if (const auto undoManager = undoManager_) endCoalescedUndoGroup(*undoManager);
}

void IconDocument::endCoalescedUndoGroup(dk::UndoManager& undoManager) {
    // Undoing straight from the undo manager closes its open group first; ending
    // it again, or registering outside it, would corrupt the history.
    if (undoManager.groupingLevel() == 0) return;
    undoManager.registerUndo(this, [document = weakSelf(), members = coalescedModifiedMembers_] {
        if (auto strong = document.lock()) strong->notifyUndoListeners(members);
    });
    undoManager.endUndoGrouping();
}

void IconDocument::adjustChangeGroupCount(std::int64_t by) {
    setChangeGroupCount(changeGroupCount_ + by);
    if (const auto undoManager = undoManager_) {
        undoManager->registerUndo(this, [document = weakSelf(), by] {
            if (auto strong = document.lock()) strong->adjustChangeGroupCount(-by);
        });
    }
}

CancellationToken IconDocument::registerUndoListener(UndoListener listener) {
    const DKUUID id;
    modifyObserved<std::map<DKUUID, UndoListener>>(undoListenersKey, undoListeners_, [&](auto& listeners) {
        listeners.emplace(id, std::move(listener));
    });
    // Weakly: a token kept by a window that outlives its document must not keep
    // the document, nor call into it once it has gone.
    return CancellationToken([document = weakSelf(), id] {
        if (auto strong = document.lock()) strong->removeUndoListener(id);
    });
}

void IconDocument::removeUndoListener(const DKUUID& id) {
    modifyObserved<std::map<DKUUID, UndoListener>>(undoListenersKey, undoListeners_,
                                                   [&](auto& listeners) { listeners.erase(id); });
}

void IconDocument::notifyUndoListeners(const MemberSet& modifiedMembers) const {
    // A listener may cancel its own or another registration while being told.
    const auto listeners = undoListeners_;
    for (const auto& [id, listener] : listeners) listener(modifiedMembers);
}

} // namespace facetry
