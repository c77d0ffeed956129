#pragma once

// Whether any property of a document has an explicit entry on exactly one idiom
// or one appearance: run it over the composition with children, then read
// foundMatch. An entry on square is no match for Pocketa; the default never counts.

#include <memory>

#include <FacetryModel/PropertyEnumeration.h>

namespace facetry {

template <SpecializationSlotComponent Component>
class HasSlotComponentVisitor : public GenericIconCompositionPropertyVisitor<HasSlotComponentVisitor<Component>> {
public:
    explicit HasSlotComponentVisitor(Component slotComponent_) : slotComponent(slotComponent_) {}

    template <typename M, typename T>
    void visitProperty(const std::shared_ptr<M>&, const SpecializableProperty<T>& value, const PropertyAccessor<M, T>&,
                       CopyablePropertyType) {
        // Once found, later properties are not examined, though every one is visited.
        if (!foundMatch) foundMatch = value.hasValueWith(slotComponent);
    }

    Component slotComponent;
    bool foundMatch = false;
};

} // namespace facetry
