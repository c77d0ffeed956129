/*
 * Lets callers treat a layer and a group alike for the properties both have. bind captures the
 * wrapped object in a set of closures, one to read and one to write each property, so no later
 * method needs to know which kind is held. The modify methods combine a read, the caller's edit
 * and a write. Equality and hashing both go by the identity of the wrapped object, not by its
 * property values.
 */
#include <FacetryModel/AnyLayerOrGroupBox.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

template <typename Object>
void AnyLayerOrGroupBox::bind(std::shared_ptr<Object> object) {
    // Each closure holds its own shared pointer, so the box keeps the member alive as long as it
    // exists.
    getMember = [object]() -> Member { return object; };
    equals = [object](const AnyLayerOrGroupBox& other) {
        const Member otherMember = other.getMember();
        // get_if gives null when the other box holds the other kind, so a layer never equals a
        // group.
        const auto* held = std::get_if<std::shared_ptr<Object>>(&otherMember);
        return held && held->get() == object.get();
    };
    getOpacity = [object] { return object->opacity(); };
    setOpacityFunction = [object](SpecializableProperty<double> value) { object->setOpacity(std::move(value)); };
    getIsHidden = [object] { return object->isHidden(); };
    setIsHiddenFunction = [object](SpecializableProperty<bool> value) { object->setIsHidden(std::move(value)); };
    getPosition = [object] { return object->position(); };
    setPositionFunction = [object](SpecializableProperty<IconPosition> value) {
        object->setPosition(std::move(value));
    };
    getAssetMirroring = [object] { return object->assetMirroring(); };
    setAssetMirroringFunction = [object](SpecializableProperty<IconAssetMirroring> value) {
        object->setAssetMirroring(std::move(value));
    };
}

AnyLayerOrGroupBox::AnyLayerOrGroupBox(std::shared_ptr<IconComposition::Group> group) { bind(std::move(group)); }
AnyLayerOrGroupBox::AnyLayerOrGroupBox(std::shared_ptr<IconComposition::Layer> layer) { bind(std::move(layer)); }

// Makes a new box for each member around the same object, so an edit through a box reaches the
// original layer or group.
AnyLayerOrGroupBox::BoxSet AnyLayerOrGroupBox::setFrom(
    const std::unordered_set<std::shared_ptr<IconComposition::Layer>>& layers,
    const std::unordered_set<std::shared_ptr<IconComposition::Group>>& groups) {
    BoxSet boxes;
    for (const auto& layer : layers) boxes.insert(std::make_shared<AnyLayerOrGroupBox>(layer));
    for (const auto& group : groups) boxes.insert(std::make_shared<AnyLayerOrGroupBox>(group));
    return boxes;
}

// Read once, edit the copy, write once through the member's setter.
void AnyLayerOrGroupBox::modifyOpacity(const std::function<void(SpecializableProperty<double>&)>& edit) {
    // If edit throws, the setter is not reached and the member keeps its value. The setter does
    // run when edit changes nothing. The same holds for the other modify methods.
    auto value = getOpacity();
    edit(value);
    setOpacityFunction(std::move(value));
}
void AnyLayerOrGroupBox::modifyIsHidden(const std::function<void(SpecializableProperty<bool>&)>& edit) {
    auto value = getIsHidden();
    edit(value);
    setIsHiddenFunction(std::move(value));
}
void AnyLayerOrGroupBox::modifyPosition(const std::function<void(SpecializableProperty<IconPosition>&)>& edit) {
    auto value = getPosition();
    edit(value);
    setPositionFunction(std::move(value));
}
void AnyLayerOrGroupBox::modifyAssetMirroring(
    const std::function<void(SpecializableProperty<IconAssetMirroring>&)>& edit) {
    auto value = getAssetMirroring();
    edit(value);
    setAssetMirroringFunction(std::move(value));
}

// Must stay in step with equals: two boxes around one object are equal and so need the same hash,
// whatever its properties are.
size_t AnyLayerOrGroupBox::hashValue() const {
    // Hashes like the member it wraps: by the member's identity.
    return std::visit([](const auto& object) { return std::hash<const void*>()(object.get()); }, getMember());
}

} // namespace facetry
