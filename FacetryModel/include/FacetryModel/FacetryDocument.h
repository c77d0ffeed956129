#pragma once

// How the model reaches the document it belongs to. The model owns no undo
// manager: every undoable change hands an action to the owning document, which
// records it as a step of its undo history.

#include <FacetryModel/FacetryModelExport.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <FacetryModel/GeometryResolutionContext.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry {

class FacetryDocumentMember;
class SelectableIconMember;

// Implemented by the application's document. Undoing a recorded step runs its
// action once; what the action registers while it runs becomes the redo step.
// The member, when given, is reported to the document's listeners as the one
// the step modified.
class FACETRY_MODEL_EXPORT FacetryDocument {
public:
    virtual ~FacetryDocument() = default;
    virtual void registerUndo(std::shared_ptr<FacetryDocumentMember> forSelectableMember,
                              std::function<void()> action) = 0;
    // Told when a member leaves a list: the list changed, though the undo step names the
    // member that left (to be selected again when the step is undone).
    virtual void registerStructureChange() {}
};

// A get/set pair over one property of one object. Made from an object and its
// accessors, it holds the object strongly and writes through the object's own
// setter, so announcement and undo registration happen on every write.
template <typename T>
struct MemberLense {
    std::function<T()> get;
    std::function<void(T)> set;

    MemberLense(std::function<T()> get_, std::function<void(T)> set_) : get(std::move(get_)), set(std::move(set_)) {}
    template <typename Object>
    MemberLense(std::shared_ptr<Object> object, T (Object::*getter)() const, void (Object::*setter)(T))
        : get([object, getter] { return ((*object).*getter)(); }),
          set([object, setter](T value) { ((*object).*setter)(std::move(value)); }) {}

    T value() const { return get(); }
    void setValue(T value) const { set(std::move(value)); }
    template <typename Edit>
    void modifyValue(Edit&& edit) const {
        T value = get();
        std::forward<Edit>(edit)(value);
        set(std::move(value));
    }
};

// An editable object of a document: the composition, a group or a layer.
class FACETRY_MODEL_EXPORT FacetryDocumentMember {
public:
    virtual ~FacetryDocumentMember() = default;

    virtual std::shared_ptr<FacetryDocument> document() const = 0;
    virtual void setDocument(const std::shared_ptr<FacetryDocument>& document) = 0;
    virtual std::vector<std::shared_ptr<FacetryDocumentMember>> children() const = 0;
    virtual SelectableIconMember asSelectableIconMember() = 0;
    virtual bool hitTest(GXPoint logicalPoint, const GeometryResolutionContext& geometryContext) const = 0;
    // This member as a shared reference; members live only in shared pointers.
    virtual std::shared_ptr<FacetryDocumentMember> sharedMember() = 0;

    // Parent before children, depth first.
    void associateWithDocument(const std::shared_ptr<FacetryDocument>& document);
    // Children before parent.
    void disassociateWithDocument();
    // Joins the other member's document, when it has one; otherwise nothing changes.
    void attachDocumentAssociation(const FacetryDocumentMember& to);
    void detachDocumentAssociation(const FacetryDocumentMember& from);

    // Writes the value through the lense and registers a step that restores the
    // previous one by this same operation, so undo and redo alternate for good.
    // An equal value writes and registers nothing.
    template <typename T>
    void change(const MemberLense<T>& lense, T value, bool shouldRecordSelfAsModifiedMember) {
        T old = lense.get();
        if (old == value) return;
        lense.set(std::move(value));
        auto owningDocument = document();
        if (!owningDocument) return;
        auto self = sharedMember();
        owningDocument->registerUndo(shouldRecordSelfAsModifiedMember ? self : nullptr,
                                     [self, lense, old = std::move(old), shouldRecordSelfAsModifiedMember] {
                                         self->change(lense, old, shouldRecordSelfAsModifiedMember);
                                     });
    }
};

} // namespace facetry
