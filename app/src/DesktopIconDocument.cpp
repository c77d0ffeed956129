#include "DesktopIconDocument.h"

#include "IconDocumentWindow.h"

#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>

namespace facetry {

std::shared_ptr<DesktopIconDocument> DesktopIconDocument::make() {
    auto document = std::make_shared<DesktopIconDocument>(MakeKey{});
    document->adopt(makeIconCompositionFromTemplate());
    document->model_->setUndoManager(document->sharedUndoManager());
    return document;
}

DesktopIconDocument::DesktopIconDocument(MakeKey) {
    // The icon document opens one group per burst of edits; each outermost group
    // it opens is one step of this document's changes.
    stepToken_ = notificationCenter().observe(dk::UndoManager::didOpenGroupNotification, &undoManager(),
                                              [this](const dk::Notification&) {
                                                  const auto& manager = undoManager();
                                                  if (manager.groupingLevel() != 1 || manager.isUndoing() ||
                                                      manager.isRedoing()) {
                                                      return;
                                                  }
                                                  registerUndoAction(this, [] {});
                                              });
}

DesktopIconDocument::~DesktopIconDocument() {
    stepToken_->cancel();
    // The icon document may outlive this one in a view's hands: it keeps no
    // pointer to the undo manager that goes now.
    model_->setUndoManager(nullptr);
}

std::shared_ptr<dk::UndoManager> DesktopIconDocument::sharedUndoManager() {
    // Not owning: the icon document lives inside this document, and owning it
    // back would keep both alive for ever.
    return std::shared_ptr<dk::UndoManager>(std::shared_ptr<void>(), &undoManager());
}

void DesktopIconDocument::adopt(std::shared_ptr<IconComposition> composition) {
    model_->setIconComposition(std::move(composition));
}

void DesktopIconDocument::read(const std::string& path) {
    std::shared_ptr<IconComposition> composition;
    try {
        composition = createFromFilePath<IconComposition>(dk::FilePath(path));
    } catch (const DKError&) {
        throw;
    } catch (const std::exception& failure) {
        // Whatever else a damaged package provokes is still the user's error to
        // read; the document controller names the document around it.
        throw DKError::make("The package could not be read.", std::string(failure.what()));
    }
    // Only a package read whole replaces what the document holds.
    adopt(std::move(composition));
}

void DesktopIconDocument::write(const std::string& path) const {
    // The package is built in memory, then written beside the target and renamed
    // over it, so a failure leaves the previous package as it was.
    composition()->snapshot().serialize()->write(path);
}

QWidget* DesktopIconDocument::makeWindow(DKDocumentController& controller) {
    return new IconDocumentWindow(std::static_pointer_cast<DesktopIconDocument>(shared_from_this()), controller);
}

void DesktopIconDocument::registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                                       std::function<void()> action) {
    model_->registerUndo(std::move(forSelectableMember), std::move(action));
}

void DesktopIconDocument::registerStructureChange() { model_->registerStructureChange(); }

} // namespace facetry
