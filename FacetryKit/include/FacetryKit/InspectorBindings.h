#pragma once

// What stands between the selected members and the property inspectors: the
// accessor pair of every specialisable property an inspector edits, and binding
// lists, one two-way binding per member to that member's whole property. A
// binding holds its member and the accessor pair, never a copy of the value:
// every read asks the member, and every write goes through the member's setter,
// which records undo with the document (the document gathers the writes of one
// edit into one undo step).

#include <FacetryKit/FacetryKitExport.h>

#include <memory>
#include <vector>

#include <DKInterface/Binding.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {

class IconDocument;

// The accessor pairs, named after their member and property: layerOpacity,
// groupShadow, compositionFill...
namespace inspectorAccessors {
#define FACETRY_INSPECTOR_ACCESSOR(Owner, prefix, Type, name, Name) \
    inline constexpr PropertyAccessor<Owner, Type> prefix##Name{&Owner::name, &Owner::set##Name};
#define FACETRY_LAYER_ACCESSOR(Type, name, Name, storedKey, initial) \
    FACETRY_INSPECTOR_ACCESSOR(IconComposition::Layer, layer, Type, name, Name)
#define FACETRY_GROUP_ACCESSOR(Type, name, Name, storedKey, initial) \
    FACETRY_INSPECTOR_ACCESSOR(IconComposition::Group, group, Type, name, Name)
#define FACETRY_COMPOSITION_ACCESSOR(Type, name, Name, storedKey, initial) \
    FACETRY_INSPECTOR_ACCESSOR(IconComposition, composition, Type, name, Name)
FACETRY_LAYER_PROPERTIES(FACETRY_LAYER_ACCESSOR)
FACETRY_GROUP_PROPERTIES(FACETRY_GROUP_ACCESSOR)
FACETRY_COMPOSITION_PROPERTIES(FACETRY_COMPOSITION_ACCESSOR)
#undef FACETRY_LAYER_ACCESSOR
#undef FACETRY_GROUP_ACCESSOR
#undef FACETRY_COMPOSITION_ACCESSOR
#undef FACETRY_INSPECTOR_ACCESSOR
} // namespace inspectorAccessors

template <typename T>
using SpecializablePropertyBindings = std::vector<dk::Binding<SpecializableProperty<T>>>;

// One binding per member, in the members' own iteration order; position i
// belongs to the i-th member.
template <typename Members, typename M, typename T>
SpecializablePropertyBindings<T> specializablePropertyBindings(const Members& members,
                                                               const PropertyAccessor<M, T>& accessor) {
    SpecializablePropertyBindings<T> bindings;
    bindings.reserve(std::size(members));
    for (const std::shared_ptr<M>& member : members) {
        bindings.emplace_back([member, accessor] { return accessor.read(*member); },
                              [member, accessor](SpecializableProperty<T> value) {
                                  accessor.write(*member, std::move(value));
                              });
    }
    return bindings;
}

// A mixed selection edits a shared property of its groups and its layers: the
// groups' bindings first, then the layers'.
template <typename T>
SpecializablePropertyBindings<T> mixedSelectionBindings(SpecializablePropertyBindings<T> groups,
                                                        const SpecializablePropertyBindings<T>& layers) {
    groups.insert(groups.end(), layers.begin(), layers.end());
    return groups;
}

// The document's background fill: always exactly one binding, to the document's
// composition at the time of the call.
FACETRY_KIT_EXPORT SpecializablePropertyBindings<IconFill> backgroundFillBindings(const IconDocument& document);

} // namespace facetry
