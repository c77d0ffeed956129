#pragma once

// The desktop side of an icon document: the composition read from a ".icon"
// package, shown in a window, edited through the document's undo history and
// written back as a package.

#include <DKInterface/DKDocument.h>

#include <FacetryModel/FacetryDocument.h>
#include <FacetryModel/IconComposition.h>

#include <memory>
#include <optional>
#include <string>

namespace facetry {

class DesktopIconDocument : public DKDocument, public FacetryDocument {
    struct MakeKey {
        explicit MakeKey() = default;
    };

public:
    // A new document from the template composition.
    static std::shared_ptr<DesktopIconDocument> make();
    explicit DesktopIconDocument(MakeKey) {}
    ~DesktopIconDocument() override;

    const std::shared_ptr<IconComposition>& composition() const { return composition_; }

    void read(const std::string& path) override;
    void write(const std::string& path) const override;
    QWidget* makeWindow(DKDocumentController& controller) override;
    std::string fileExtension() const override { return "icon"; }

    void registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                      std::function<void()> action) override;
    // The name the next undo step takes; callers set it just before the changes it names.
    void setPendingUndoActionName(std::string name) { pendingUndoActionName_ = std::move(name); }

private:
    void adopt(std::shared_ptr<IconComposition> composition);
    std::shared_ptr<FacetryDocument> asFacetryDocument();

    std::shared_ptr<IconComposition> composition_;
    std::optional<std::string> pendingUndoActionName_;
};

} // namespace facetry
