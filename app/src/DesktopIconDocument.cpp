#include "DesktopIconDocument.h"

#include "IconDocumentWindow.h"

#include <FacetryModel/IconCompositionSnapshot.h>

#include <DKFoundation/DKError.h>

namespace facetry {

std::shared_ptr<DesktopIconDocument> DesktopIconDocument::make() {
    auto document = std::make_shared<DesktopIconDocument>(MakeKey{});
    document->adopt(makeIconCompositionFromTemplate());
    return document;
}

DesktopIconDocument::~DesktopIconDocument() {
    if (composition_) composition_->disassociateWithDocument();
}

std::shared_ptr<FacetryDocument> DesktopIconDocument::asFacetryDocument() {
    return std::shared_ptr<FacetryDocument>(shared_from_this(), static_cast<FacetryDocument*>(this));
}

void DesktopIconDocument::adopt(std::shared_ptr<IconComposition> composition) {
    if (composition_) composition_->disassociateWithDocument();
    composition_ = std::move(composition);
    composition_->associateWithDocument(asFacetryDocument());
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
    composition_->snapshot().serialize()->write(path);
}

QWidget* DesktopIconDocument::makeWindow(DKDocumentController& controller) {
    return new IconDocumentWindow(std::static_pointer_cast<DesktopIconDocument>(shared_from_this()), controller);
}

void DesktopIconDocument::registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                                       std::function<void()> action) {
    const bool replaying = undoManager().isUndoing() || undoManager().isRedoing();
    registerUndoAction(forSelectableMember.get(), std::move(action));
    // The step being built takes the pending name.
    if (pendingUndoActionName_ && !replaying) {
        undoManager().setActionName(*pendingUndoActionName_);
        pendingUndoActionName_.reset();
    }
}

} // namespace facetry
