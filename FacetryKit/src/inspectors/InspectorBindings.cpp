/*
 * Builds the background fill bindings by treating the composition as a list of one; the document
 * overload only supplies its composition.
 */
#include <FacetryKit/InspectorBindings.h>

#include <FacetryKit/IconDocument.h>

namespace facetry {

SpecializablePropertyBindings<IconFill> backgroundFillBindings(const IconDocument& document) {
    return backgroundFillBindings(document.iconComposition());
}

SpecializablePropertyBindings<IconFill> backgroundFillBindings(const std::shared_ptr<IconComposition>& composition) {
    return specializablePropertyBindings(std::vector{composition}, inspectorAccessors::compositionFill);
}

} // namespace facetry
