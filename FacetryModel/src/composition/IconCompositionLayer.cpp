#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>
#include <cstdio>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/SelectableIconMember.h>

#include "PropertyUndo.h"

namespace facetry {

using Layer = IconComposition::Layer;

Layer::Layer(MakeKey) {}

std::shared_ptr<Layer> Layer::make(std::optional<std::string> name) {
    auto layer = std::make_shared<Layer>(MakeKey());
    if (name) layer->setName(std::move(name));
    return layer;
}

std::string Layer::localizedDefaultName() { return "Layer"; }

template <typename T>
void Layer::writeSetting(const std::string& key, T& storage, T value, T (Layer::*getter)() const,
                         void (Layer::*setter)(T)) {
    storeObserved<T>(key, storage, std::move(value), [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

template <typename T>
void Layer::modifySetting(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                          T (Layer::*getter)() const, void (Layer::*setter)(T)) {
    modifyObserved<T>(key, storage, edit, [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

#define FACETRY_LAYER_SETTING(Type, field, Name)                                                          \
    void Layer::set##Name(Type value) { writeSetting(field##Key, field##_, std::move(value), &Layer::field, &Layer::set##Name); } \
    void Layer::modify##Name(const std::function<void(Type&)>& edit) {                                    \
        modifySetting(field##Key, field##_, edit, &Layer::field, &Layer::set##Name);                       \
    }

FACETRY_LAYER_SETTING(std::optional<std::string>, name, Name)
FACETRY_LAYER_SETTING(SpecializableProperty<std::optional<AssetName>>, imageName, ImageName)
FACETRY_LAYER_SETTING(SpecializableProperty<IconComposition::Position>, position, Position)
FACETRY_LAYER_SETTING(SpecializableProperty<IconComposition::Fill>, fill, Fill)
FACETRY_LAYER_SETTING(SpecializableProperty<IconComposition::BlendMode>, blendMode, BlendMode)
FACETRY_LAYER_SETTING(SpecializableProperty<double>, opacity, Opacity)
FACETRY_LAYER_SETTING(SpecializableProperty<bool>, isGlass, IsGlass)
FACETRY_LAYER_SETTING(SpecializableProperty<IconComposition::AssetMirroring>, assetMirroring, AssetMirroring)
FACETRY_LAYER_SETTING(SpecializableProperty<bool>, isHidden, IsHidden)

#undef FACETRY_LAYER_SETTING

std::string Layer::inspectedName() const { return name_.value_or(localizedDefaultName()); }

void Layer::setInspectedName(const std::string& value) {
    setName(value.empty() ? std::nullopt : std::optional<std::string>(value));
}

void Layer::setGroup(const std::shared_ptr<Group>& group) {
    if (group_.lock() == group) {
        group_ = group;
        return;
    }
    announceChange(groupKey, [&] { group_ = group; });
}

std::shared_ptr<IconComposition> Layer::iconComposition() const {
    auto owner = group();
    return owner ? owner->iconComposition() : nullptr;
}

std::optional<size_t> Layer::positionInGroup() const {
    auto owner = group();
    if (!owner) return std::nullopt;
    const auto layers = owner->layers();
    const auto found = std::find_if(layers.begin(), layers.end(), [&](const auto& layer) { return layer.get() == this; });
    if (found == layers.end()) return std::nullopt;
    return static_cast<size_t>(found - layers.begin());
}

void Layer::removeFromGroup() {
    if (auto owner = group()) owner->removeLayer(self());
}

void Layer::collectAssetReferences(AssetNameSet& names) const {
    for (const auto& entry : imageName_.specializations()) facetry::collectAssetReferences(entry.value, names);
}

void Layer::updateAssetReferences(const AssetRenameMap& renames) {
    modifyImageName([&](SpecializableProperty<std::optional<AssetName>>& property) {
        if (renames.empty()) return;
        SpecializableProperty<std::optional<AssetName>> renamed(property.defaultValue());
        for (auto entry : property.specializations()) {
            facetry::updateAssetReferences(entry.value, renames);
            renamed.add(std::move(entry));
        }
        property = std::move(renamed);
    });
}

std::string Layer::description() const {
    char address[32];
    char groupAddress[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::snprintf(groupAddress, sizeof groupAddress, "%p", static_cast<const void*>(group().get()));
    return "<layer name=\"" + inspectedName() + "\" id=\"" + address + "\" in=\"" + groupAddress + "\">";
}

SelectableIconMember Layer::asSelectableIconMember() { return SelectableIconMember::layer(self()); }

} // namespace facetry
