#pragma once

// What stands between the selected members and the property inspectors: the
// accessor pair of every specialisable property an inspector edits, and binding
// lists, one two-way binding per member to that member's whole property. A
// binding holds its member and the accessor pair, never a copy of the value:
// every read asks the member, and every write goes through the member's setter,
// which records undo with the document (the document gathers the writes of one
// edit into one undo step).

#include <FacetryKit/FacetryKitExport.h>

#include <algorithm>
#include <functional>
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
// belongs to the i-th member. Writing the value the member already holds is no
// edit: it reaches no setter, so it records no undo step of its own.
template <typename Members, typename M, typename T>
SpecializablePropertyBindings<T> specializablePropertyBindings(const Members& members,
                                                               const PropertyAccessor<M, T>& accessor) {
    SpecializablePropertyBindings<T> bindings;
    bindings.reserve(std::size(members));
    for (const std::shared_ptr<M>& member : members) {
        bindings.emplace_back([member, accessor] { return accessor.read(*member); },
                              [member, accessor](SpecializableProperty<T> value) {
                                  if (accessor.read(*member) == value) return;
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
// The same over a composition the caller already holds.
FACETRY_KIT_EXPORT SpecializablePropertyBindings<IconFill> backgroundFillBindings(
    const std::shared_ptr<IconComposition>& composition);

// An accessor path from a value to one of its parts. Writing through a chain
// reads the whole value, writes the part into a copy step by step from the
// innermost step outwards, and hands back the new whole.
template <typename V, typename P>
struct ValuePath {
    std::function<P(const V&)> read;
    std::function<void(V&, P)> write;

    template <typename Q>
    ValuePath<V, Q> then(ValuePath<P, Q> next) const {
        const ValuePath outer = *this;
        return {[outer, next](const V& value) { return next.read(outer.read(value)); },
                [outer, next](V& value, Q part) {
                    P middle = outer.read(value);
                    next.write(middle, std::move(part));
                    outer.write(value, std::move(middle));
                }};
    }
};

// The path to a field of a struct.
template <typename V, typename P>
ValuePath<V, P> fieldPath(P V::*member) {
    return {[member](const V& value) { return value.*member; },
            [member](V& value, P part) { value.*member = std::move(part); }};
}

// A path that reads unchanged and changes what is written.
template <typename V>
ValuePath<V, V> writeGuard(std::function<V(V)> guard) {
    return {[](const V& value) { return value; }, [guard](V& value, V written) { value = guard(std::move(written)); }};
}

namespace valuePaths {
// A number as it stands, both ways.
inline ValuePath<double, double> numberView() {
    return {[](const double& value) { return value; }, [](double& value, double written) { value = written; }};
}
// Written numbers held to 0...1 (0 or below gives 0); reads are left alone.
inline ValuePath<double, double> clampedToUnitRange() {
    return writeGuard<double>([](double value) { return value > 1 ? 1.0 : (value > 0 ? value : 0.0); });
}
// A fraction shown in percent.
inline ValuePath<double, double> percentage() {
    return {[](const double& value) { return value * 100; },
            [](double& value, double written) { value = written / 100; }};
}
} // namespace valuePaths

// Bindings of one part of each value, same length and order. Writing a part
// reads that member's value afresh, changes the part and stores the whole.
template <typename V, typename P>
std::vector<dk::Binding<P>> projectedBindings(const std::vector<dk::Binding<V>>& bindings,
                                              const ValuePath<V, P>& path) {
    std::vector<dk::Binding<P>> projected;
    projected.reserve(bindings.size());
    for (const auto& binding : bindings) {
        projected.emplace_back([binding, path] { return path.read(binding.value()); },
                               [binding, path](P part) {
                                   V value = binding.value();
                                   path.write(value, std::move(part));
                                   binding.setValue(std::move(value));
                               });
    }
    return projected;
}

// The reset of a number field: the reference's part written into every
// binding's value, also where it is already equal.
template <typename V, typename P>
void resetThroughPath(const std::vector<dk::Binding<V>>& bindings, const ValuePath<V, P>& path, const V& reference) {
    const P part = path.read(reference);
    for (const auto& binding : bindings) {
        V value = binding.value();
        path.write(value, part);
        binding.setValue(std::move(value));
    }
}

} // namespace facetry
