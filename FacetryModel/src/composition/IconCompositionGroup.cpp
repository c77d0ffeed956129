#include <FacetryModel/IconCompositionGroup.h>

#include <algorithm>
#include <cstdio>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SelectableIconMember.h>

#include "PropertyUndo.h"

namespace facetry {

using Group = IconComposition::Group;

Group::Group(MakeKey) {}

std::shared_ptr<Group> Group::make(std::optional<std::string> name, const LayerList& layers) {
    auto group = std::make_shared<Group>(MakeKey());
    group->setName(std::move(name));
    for (size_t k = 0; k < layers.size(); ++k) group->insertLayer(layers[k], k);
    return group;
}

std::string Group::localizedDefaultName() { return "Group"; }

template <typename T>
void Group::writeSetting(const std::string& key, T& storage, T value, T (Group::*getter)() const,
                         void (Group::*setter)(T)) {
    storeObserved<T>(key, storage, std::move(value), [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

template <typename T>
void Group::modifySetting(const std::string& key, T& storage, const std::function<void(T&)>& edit,
                          T (Group::*getter)() const, void (Group::*setter)(T)) {
    modifyObserved<T>(key, storage, edit, [&](const T& previous) {
        detail::registerPropertyUndo(*this, true, getter, setter, previous);
    });
}

#define FACETRY_GROUP_SETTING(Type, field, Name)                                                          \
    void Group::set##Name(Type value) { writeSetting(field##Key, field##_, std::move(value), &Group::field, &Group::set##Name); } \
    void Group::modify##Name(const std::function<void(Type&)>& edit) {                                    \
        modifySetting(field##Key, field##_, edit, &Group::field, &Group::set##Name);                       \
    }

FACETRY_GROUP_SETTING(std::optional<std::string>, name, Name)
FACETRY_GROUP_SETTING(SpecializableProperty<bool>, isHidden, IsHidden)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::Lighting>, lighting, Lighting)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::AssetMirroring>, assetMirroring, AssetMirroring)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::BlendMode>, blendMode, BlendMode)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::BlurMaterial>, blurMaterial, BlurMaterial)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::Shadow>, shadow, Shadow)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::Translucency>, translucency, Translucency)
FACETRY_GROUP_SETTING(SpecializableProperty<bool>, specular, Specular)
FACETRY_GROUP_SETTING(SpecializableProperty<double>, opacity, Opacity)
FACETRY_GROUP_SETTING(SpecializableProperty<IconComposition::Position>, position, Position)

#undef FACETRY_GROUP_SETTING

std::string Group::inspectedName() const { return name_.value_or(localizedDefaultName()); }

void Group::setInspectedName(const std::string& value) {
    setName(value.empty() ? std::nullopt : std::optional<std::string>(value));
}

void Group::setDocument(const std::shared_ptr<FacetryDocument>& document) {
    announceChange(documentKey, [&] { document_ = document; });
}

void Group::setIconComposition(const std::shared_ptr<IconComposition>& composition) {
    if (iconComposition_.lock() == composition) {
        iconComposition_ = composition;
        return;
    }
    announceChange(iconCompositionKey, [&] { iconComposition_ = composition; });
}

// ---- Layer list ----------------------------------------------------------------------

void Group::setLayersStorage(LayerList layers) { storeObserved<LayerList>(layersKey, layers_, std::move(layers)); }

void Group::insertLayer(std::shared_ptr<Layer> layer, size_t index) {
    if (layer->group()) DK_FATAL("Layer is already in another group");
    reinsertLayerForUndo(layer, index);
}

void Group::insertLayers(const LayerList& layers, size_t index) {
    for (size_t k = 0; k < layers.size(); ++k) insertLayer(layers[k], index + k);
}

void Group::removeLayerForUndo(const std::shared_ptr<Layer>& layer, size_t index) {
    if (index >= layers_.size()) DK_FATAL("Index out of range");
    LayerList list = layers_;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    setLayersStorage(std::move(list));
    layer->setGroup(nullptr);
    layer->setDocument(nullptr);
    if (auto owningDocument = document()) {
        owningDocument->registerUndo(layer, [group = self(), layer, index] { group->reinsertLayerForUndo(layer, index); });
    }
}

void Group::reinsertLayerForUndo(const std::shared_ptr<Layer>& layer, size_t index) {
    detail::requireInsertionIndex(index, layers_.size());
    LayerList list = layers_;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), layer);
    setLayersStorage(std::move(list));
    layer->setGroup(self());
    auto owningDocument = document();
    layer->setDocument(owningDocument);
    if (owningDocument) {
        owningDocument->registerUndo(nullptr, [group = self(), layer, index] { group->removeLayerForUndo(layer, index); });
    }
}

void Group::removeLayer(const std::shared_ptr<Layer>& layer) {
    if (std::count(layers_.begin(), layers_.end(), layer) != 1) DK_UNREACHABLE();
    const auto index = static_cast<size_t>(std::find(layers_.begin(), layers_.end(), layer) - layers_.begin());
    removeLayerForUndo(layer, index);
}

void Group::removeLayers(const LayerSet& layers) {
    for (const auto& layer : layers) removeLayer(layer);
}

void Group::setLayers(const LayerList& layers) {
    std::vector<std::pair<std::shared_ptr<Group>, LayerSet>> formerGroups;
    for (const auto& layer : layers) {
        auto owner = layer->group();
        if (!owner || owner.get() == this) continue;
        auto entry = std::find_if(formerGroups.begin(), formerGroups.end(),
                                  [&](const auto& candidate) { return candidate.first == owner; });
        if (entry == formerGroups.end()) {
            formerGroups.push_back({owner, {}});
            entry = formerGroups.end() - 1;
        }
        entry->second.insert(layer);
    }
    for (const auto& [owner, ownedLayers] : formerGroups) owner->removeLayers(ownedLayers);
    removeLayers(LayerSet(layers_.begin(), layers_.end()));
    for (size_t k = 0; k < layers.size(); ++k) insertLayer(layers[k], k);
}

MemberLense<IconComposition::LayerList> Group::layersLenseForUndo() {
    return MemberLense<LayerList>([group = self()] { return group->layers(); },
                                  [group = self()](LayerList list) { group->setLayersStorage(std::move(list)); });
}

// ---- Assets, rendering and text ----------------------------------------------------

void Group::collectAssetReferences(AssetNameSet& names) const {
    for (const auto& layer : layers_) layer->collectAssetReferences(names);
}

void Group::updateAssetReferences(const AssetRenameMap& renames) {
    announceChange(layersKey, [&] {
        for (const auto& layer : layers_) layer->updateAssetReferences(renames);
    });
}

bool Group::effectiveIsMirrorable(const SpecializationSlot& slot) const {
    if (auto mirrorable = assetMirroring_.effectiveValue(slot).mirrorable) return *mirrorable;
    if (auto composition = iconComposition()) return composition->implicitAssetMirroring();
    return false;
}

std::optional<GXRect> Group::boundingFrame(const GeometryResolutionContext& geometryContext) const {
    std::optional<GXRect> bounds;
    for (const auto& layer : layers_) {
        if (auto frame = layer->frame(geometryContext)) bounds = bounds ? bounds->unionWith(*frame) : *frame;
    }
    return bounds;
}

std::optional<GXRect> Group::boundingVisualFrame(const GeometryResolutionContext& geometryContext) const {
    std::optional<GXRect> bounds;
    for (const auto& layer : layers_) {
        if (auto frame = layer->visualFrame(geometryContext)) bounds = bounds ? bounds->unionWith(*frame) : *frame;
    }
    return bounds;
}

std::string Group::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<group name=\"" + inspectedName() + "\" id=\"" + address + "\">";
}

// ---- Membership ---------------------------------------------------------------------

std::vector<std::shared_ptr<FacetryDocumentMember>> Group::children() const { return {layers_.begin(), layers_.end()}; }

SelectableIconMember Group::asSelectableIconMember() { return SelectableIconMember::group(self()); }

} // namespace facetry
