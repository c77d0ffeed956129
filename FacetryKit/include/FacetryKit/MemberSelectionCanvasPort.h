#pragma once

// The window's member selection as the canvas works it. Every call reads the
// selection through the window's binding, applies the selection model's own rule
// and writes the result back, so the canvas keeps no copy: what it shows and
// changes is always the window's selection.

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/CanvasGestures.h>
#include <FacetryKit/IconMemberSelection.h>

#include <DKInterface/Binding.h>

namespace facetry {

class FACETRY_KIT_EXPORT MemberSelectionCanvasPort : public CanvasSelectionPort {
public:
    explicit MemberSelectionCanvasPort(dk::Binding<IconMemberSelection> selection);

    CanvasMemberSet members() const override;
    void setMembers(CanvasMemberSet members) override;
    void selectByClick(const SelectableIconMember& member, CanvasModifierFlags flags) override;
    void selectByRubberband(const CanvasMemberSet& hits, const CanvasMemberSet& initialSelection,
                            CanvasModifierFlags flags) override;
    CanvasMemberSet seniorMembers() const override;

    const dk::Binding<IconMemberSelection>& binding() const { return selection_; }

    static IconMemberSelection::ModifierFlags modifierFlags(CanvasModifierFlags flags);

private:
    dk::Binding<IconMemberSelection> selection_;
};

} // namespace facetry
