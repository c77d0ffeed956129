#include <FacetryKit/InspectorBindings.h>

#include <FacetryKit/IconDocument.h>

namespace facetry {

SpecializablePropertyBindings<IconFill> backgroundFillBindings(const IconDocument& document) {
    return specializablePropertyBindings(std::vector{document.iconComposition()}, inspectorAccessors::compositionFill);
}

} // namespace facetry
