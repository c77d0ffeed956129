#pragma once

// The property inspectors of the inspector column as widgets: each one the
// rows of a SpecializablePropertyInspectorView with its own value controls
// (percent and point fields, switches, pickers), over the binding list of the
// selected members. Made afresh whenever the pane lays its sections out.

#include <FacetryKitViews/FacetryKitViewsExport.h>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/PropertyInspectors.h>
#include <FacetryKit/SpecializablePropertyInspector.h>

class QWidget;

namespace facetry {

// The inspector of that kind for the content.
FACETRY_KIT_VIEWS_EXPORT QWidget* makePropertyInspectorView(PropertyInspectorKind kind,
                                                            const IconMemberSelection::HomogeneousContent& content,
                                                            const InspectorContext& context, QWidget* parent = nullptr);

} // namespace facetry
