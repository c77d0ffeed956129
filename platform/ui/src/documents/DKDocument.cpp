/*
 * Counts a document's steps since it was last saved or read back, and posts notifications when its
 * file, contents or edited state change. The first undo registration of a step raises the count,
 * an undo lowers it and a redo raises it again. Saving and reverting set it to zero.
 */
#include <DKInterface/DKDocument.h>

#include <DKFoundation/DKError.h>

#include <filesystem>

DKDocument::DKDocument() {
    const void* manager = &undoManager_;
    // A new step ends when its outermost group closes; the next registration
    // after that starts another.
    tokens_.push_back(notificationCenter_.observe(dk::UndoManager::didCloseGroupNotification, manager,
                                                  [this](const dk::Notification&) {
                                                      if (undoManager_.groupingLevel() == 0) stepCounted_ = false;
                                                  }));
    tokens_.push_back(
        notificationCenter_.observe(dk::UndoManager::didUndoNotification, manager,
                                    [this](const dk::Notification&) { setChangeCount(changeCount_ - 1); }));
    tokens_.push_back(
        notificationCenter_.observe(dk::UndoManager::didRedoNotification, manager,
                                    [this](const dk::Notification&) { setChangeCount(changeCount_ + 1); }));
}

DKDocument::~DKDocument() {
    // The observers capture this, so they must be gone before the members they use.
    for (auto& token : tokens_) token->cancel();
}

std::string DKDocument::displayName() const {
    if (!filePath_) return untitledName_;
    return std::filesystem::path(*filePath_).stem().string();
}

void DKDocument::registerUndoAction(const void* target, std::function<void()> action) {
    undoManager_.registerUndo(target, std::move(action));
    noteRegisteredUndo();
}

void DKDocument::noteRegisteredUndo() {
    // What is registered during an undo or redo is the way back, not a new step. The observers set
    // up in the constructor move the count for those.
    if (undoManager_.isUndoing() || undoManager_.isRedoing()) return;
    if (undoManager_.isUndoRegistrationEnabled() && !stepCounted_) {
        stepCounted_ = true;
        setChangeCount(changeCount_ + 1);
    }
}

// The count may go below zero: undoing a step made before the last save takes it from 0 to -1.
void DKDocument::setChangeCount(int count) {
    const bool wasEdited = isDocumentEdited();
    changeCount_ = count;
    if (wasEdited != isDocumentEdited()) notificationCenter_.post(editedStateDidChangeNotification, this);
}

void DKDocument::save() {
    DK_ASSERT(filePath_.has_value(), "Only a document with a file is saved in place");
    saveTo(*filePath_);
}

void DKDocument::saveTo(const std::string& path) {
    // Writing comes first, so if it throws, the document keeps its old path and its count of
    // changes.
    write(path);
    setFilePath(path);
    // The step under way, if any, counts from here as a change to the saved file.
    stepCounted_ = false;
    setChangeCount(0);
}

void DKDocument::revertToSaved() {
    DK_ASSERT(filePath_.has_value(), "Only a document with a file is reverted");
    read(*filePath_);
    // The recorded actions belong to the contents just replaced. They are dropped only after read
    // has succeeded.
    undoManager_.removeAllActions();
    stepCounted_ = false;
    setChangeCount(0);
    notificationCenter_.post(contentsDidChangeNotification, this);
}

void DKDocument::setFilePath(std::optional<std::string> path) {
    if (path == filePath_) return;
    filePath_ = std::move(path);
    notificationCenter_.post(fileDidChangeNotification, this);
}
