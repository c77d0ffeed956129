/*
 * Owns an icon composition together with the state used to group undo steps. A document is made
 * from a template or a package and linked to its composition once a shared pointer owns it. Saving
 * takes a snapshot first and serializes that, not the live composition. The setters route their
 * changes through storeObserved or announceChange, so writing a field directly would bypass its
 * key.
 */
#include <FacetryKit/IconDocument.h>

#include <utility>

#include <DKFoundation/DKError.h>

namespace facetry {

std::shared_ptr<IconDocument> IconDocument::make() {
    auto document = std::make_shared<IconDocument>(MakeKey{}, makeIconCompositionFromTemplate(), nullptr);
    // Has to wait until make_shared returns, because the constructor runs before there is a shared
    // owner to hand over.
    document->iconComposition_->associateWithDocument(document);
    return document;
}

std::shared_ptr<IconDocument> IconDocument::make(const ReadConfiguration& configuration) {
    DK_ASSERT(configuration.file != nullptr, "A document is opened from a package");
    // Read before anything is made, so a package that cannot be read leaves no
    // half-built document behind.
    auto composition = createFromFileWrapper<IconComposition>(*configuration.file);
    auto document = std::make_shared<IconDocument>(MakeKey{}, std::move(composition), configuration.file);
    document->iconComposition_->associateWithDocument(document);
    return document;
}

IconDocument::IconDocument(MakeKey, std::shared_ptr<IconComposition> composition, DKFileWrapperPtr sourceFileWrapper)
    : sourceFileWrapper_(std::move(sourceFileWrapper)), iconComposition_(std::move(composition)) {}

IconDocument::~IconDocument() {
    // Nobody can observe a document that is going away, so these clear silently.
    if (auto observation = std::exchange(undoGroupClosingObservation_, nullptr)) observation->cancel();
    if (auto coalescer = std::exchange(undoCoalescingTimer_, nullptr)) coalescer->cancelCoalescing();
}

const std::vector<std::string>& IconDocument::readableContentTypes() {
    static const std::vector<std::string> types{facetryIcon};
    return types;
}

const std::vector<std::string>& IconDocument::writableContentTypes() { return readableContentTypes(); }

IconDocument::Snapshot IconDocument::snapshot(const std::string& /*contentType*/) const {
    return Snapshot{iconComposition_->snapshot()};
}

DKFileWrapperPtr IconDocument::fileWrapper(const Snapshot& snapshot,
                                           const WriteConfiguration& /*configuration*/) const {
    // Only the snapshot is read, so edits made after it was taken do not reach the written
    // package.
    return snapshot.iconComposition.serialize();
}

// Needs a living shared owner; shared_from_this throws without one. That rules out self, and
// weakSelf which goes through it, in the constructor and the destructor.
std::shared_ptr<IconDocument> IconDocument::self() {
    return std::static_pointer_cast<IconDocument>(shared_from_this());
}

std::weak_ptr<IconDocument> IconDocument::weakSelf() { return self(); }

void IconDocument::setIconComposition(std::shared_ptr<IconComposition> composition) {
    storeObserved<std::shared_ptr<IconComposition>>(iconCompositionKey, iconComposition_, std::move(composition),
                                                    [this](const std::shared_ptr<IconComposition>& previous) {
                                                        // Setting the same composition again must not undo
                                                        // its link to this document. Otherwise the previous
                                                        // one is released before the new one is linked, and
                                                        // either may be null.
                                                        if (previous == iconComposition_) return;
                                                        if (previous) previous->disassociateWithDocument();
                                                        if (iconComposition_)
                                                            iconComposition_->associateWithDocument(self());
                                                    });
}

void IconDocument::setUndoManager(std::shared_ptr<dk::UndoManager> undoManager) {
    storeObserved<std::shared_ptr<dk::UndoManager>>(undoManagerKey, undoManager_, std::move(undoManager));
}

// The name waits until registerUndo opens the next group, which takes it and clears it. If it
// differs from the undo manager's current action name, the group still open is closed first.
void IconDocument::setPendingUndoActionName(std::optional<std::string> name) {
    storeObserved<std::optional<std::string>>(pendingUndoActionNameKey, pendingUndoActionName_, std::move(name));
}

// adjustChangeGroupCount registers the opposite step with the undo manager, so a count raised from
// 0 to 1 goes back to 0 on undo and to 1 again on redo.
void IconDocument::setChangeGroupCount(std::int64_t count) {
    storeObserved<std::int64_t>(changeGroupCountKey, changeGroupCount_, count);
}

// The set is emptied when a group opens, grows as members register changes, and is passed to the
// undo listeners when that group is undone.
void IconDocument::setCoalescedModifiedMembers(MemberSet members) {
    storeObserved<MemberSet>(coalescedModifiedMembersInCurrentUndoGroupKey, coalescedModifiedMembers_,
                             std::move(members));
}

// Replaces the stored observation without cancelling the old one;
// cancelUndoGroupClosingObservation keeps a copy, clears the field here and then cancels the copy.
void IconDocument::setUndoGroupClosingObservation(std::shared_ptr<dk::RunLoop::Observation> observation) {
    announceChange(undoGroupClosingRunloopObservationKey,
                   [&] { undoGroupClosingObservation_ = std::move(observation); });
}

} // namespace facetry
