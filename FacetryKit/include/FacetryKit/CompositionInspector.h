#pragma once

// The content pane of the inspector column, without widgets: for the kind of
// selection, which sections show, in which order, with which property
// inspectors, and each section's focus flag kept in the application's defaults;
// and the binding lists the inspectors edit, built over the selected members
// (a mixed selection lists its groups' bindings before its layers').

#include <FacetryKit/FacetryKitExport.h>

#include <FacetryKit/IconMemberSelection.h>
#include <FacetryKit/InspectorBindings.h>
#include <FacetryKit/PropertyInspectors.h>

#include <FacetryModel/SpecializationSlot.h>

#include <DKInterface/Binding.h>

#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT CompositionInspectorSection {
    std::string title;
    SpecializationSlot::Component primarySlotComponent;
    bool isFirst = false;
    // The defaults key of the section's focus flag and the flag's first value.
    std::string focusDefaultsKey;
    bool focusedByDefault = false;
    std::vector<PropertyInspectorKind> inspectors;

    bool operator==(const CompositionInspectorSection&) const = default;
};

// The sections for a selection's content, in the fixed order "Color",
// "Vitrine", "Composition", "Localization (Internal)" (that last one only with
// the internal features).
FACETRY_KIT_EXPORT std::vector<CompositionInspectorSection> compositionInspectorSections(
    IconMemberSelection::HomogeneousContent::Kind kind, bool internalFeaturesAvailable);

// A section's focus flag in the application's defaults.
FACETRY_KIT_EXPORT dk::Binding<bool> focusDefaultsBinding(const CompositionInspectorSection& section);

// The binding list of a property the groups and the layers of the content
// share: the groups' bindings first.
template <typename T>
SpecializablePropertyBindings<T> contentBindings(const IconMemberSelection::HomogeneousContent& content,
                                                 const PropertyAccessor<IconComposition::Layer, T>& layerAccessor,
                                                 const PropertyAccessor<IconComposition::Group, T>& groupAccessor) {
    return mixedSelectionBindings(specializablePropertyBindings(content.groups, groupAccessor),
                                  specializablePropertyBindings(content.layers, layerAccessor));
}

} // namespace facetry
