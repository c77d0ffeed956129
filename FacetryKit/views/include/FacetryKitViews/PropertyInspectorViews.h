#pragma once

// The property inspectors of the inspector column as widgets: each one the
// rows of a SpecializablePropertyInspectorView with its own value controls
// (percent and point fields, switches, pickers), over the binding list of the
// selected members. Made when the pane lays its sections out; a selection of
// as many members of the same kinds rebinds them in place.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PropertyInspectors.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

#include <memory>
#include <vector>

class QWidget;

namespace facetry {

// The members the inspectors edit. Their bindings read the member at their
// position through this holder, so pointing it at other members of the same
// kinds and counts rebinds every row without making it again.
struct FACETRY_KIT_VIEWS_EXPORT InspectedMembers {
    explicit InspectedMembers(IconMemberSelection::HomogeneousContent content);
    // Whether `other` has the same kind and as many layers and groups.
    bool canRebind(const IconMemberSelection::HomogeneousContent& other) const;
    void rebind(IconMemberSelection::HomogeneousContent other);

    IconMemberSelection::HomogeneousContent content;
    // The content's members in their sets' iteration order: binding i edits member i.
    std::vector<std::shared_ptr<IconComposition::Layer>> layers;
    std::vector<std::shared_ptr<IconComposition::Group>> groups;
};

// The inspector of that kind for the members in the holder.
FACETRY_KIT_VIEWS_EXPORT QWidget* makePropertyInspectorView(PropertyInspectorKind kind,
                                                            std::shared_ptr<const InspectedMembers> members,
                                                            const InspectorContext& context, QWidget* parent = nullptr);
// The same over members that stay fixed.
FACETRY_KIT_VIEWS_EXPORT QWidget* makePropertyInspectorView(PropertyInspectorKind kind,
                                                            const IconMemberSelection::HomogeneousContent& content,
                                                            const InspectorContext& context, QWidget* parent = nullptr);

} // namespace facetry
