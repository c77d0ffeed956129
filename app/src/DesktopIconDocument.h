#pragma once

// The desktop side of an icon document: the composition read from a ".icon"
// package, shown in a window, edited through the document's undo history and
// written back as a package. Edits are gathered into undo steps by the icon
// document it holds, over this document's undo manager.

#include <DKInterface/DKDocument.h>

#include <FacetryKit/IconDocument.h>

#include <FacetryModel/FacetryDocument.h>
#include <FacetryModel/IconComposition.h>

#include <memory>

namespace facetry {

class DesktopIconDocument : public DKDocument, public FacetryDocument {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    // A new document from the template composition.
    static std::shared_ptr<DesktopIconDocument> make();
    explicit DesktopIconDocument(MakeKey);
    ~DesktopIconDocument() override;

    const std::shared_ptr<IconComposition>& composition() const { return model_->iconComposition(); }
    // The document the window's views edit: undo steps, undo names and listeners.
    const std::shared_ptr<IconDocument>& model() const { return model_; }
    // The undo manager as the icon document holds it: this document's own, not owned.
    std::shared_ptr<dk::UndoManager> sharedUndoManager();

    void read(const std::string& path) override;
    void write(const std::string& path) const override;
    QWidget* makeWindow(DKDocumentController& controller) override;
    std::string fileExtension() const override { return "icon"; }

    void registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                      std::function<void()> action) override;
    void registerStructureChange() override;

private:
    void adopt(std::shared_ptr<IconComposition> composition);
    std::shared_ptr<IconDocument> model_ = IconDocument::make();
    std::shared_ptr<dk::NotificationCenter::NotificationToken> stepToken_;
};

} // namespace facetry
