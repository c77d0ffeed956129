#pragma once

// Whether any property of a document has an explicit entry on exactly one idiom
// or one appearance (or on any of several, found in one walk): run it over the
// composition with children, then read foundMatch. An entry on square is no match
// for Pocketa; the default never counts.

#include <initializer_list>
#include <memory>
#include <vector>

#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {

template <SpecializationSlotComponent Component>
class HasSlotComponentVisitor : public GenericIconCompositionPropertyVisitor<HasSlotComponentVisitor<Component>> {
public:
    explicit HasSlotComponentVisitor(Component slotComponent) : slotComponents{slotComponent} {}
    explicit HasSlotComponentVisitor(std::initializer_list<Component> anyOf) : slotComponents(anyOf) {}

    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value, const PropertyAccessor<M, T>&,
                       CopyablePropertyType) {
        // Once found, later properties are not examined, though every one is visited.
        for (const Component& component : slotComponents) {
            if (foundMatch) return;
            foundMatch = value.hasValueWith(component);
        }
    }

    std::vector<Component> slotComponents;
    bool foundMatch = false;
};

} // namespace facetry
