/*
 * Ties a layer to its group and lists or rewrites the asset names it uses. The link upward is
 * weak, so the composition and the position are looked up through the group on each call and come
 * back empty when it is gone. Removal is handed to the group, which owns the list.
 */
#include <FacetryModel/IconCompositionLayer.h>

#include <algorithm>
#include <cstdio>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {

using Layer = IconComposition::Layer;

Layer::Layer(MakeKey) {}

std::shared_ptr<Layer> Layer::make(std::optional<std::string> name) {
    auto layer = std::make_shared<Layer>(MakeKey());
    if (name) layer->setName(std::move(name));
    return layer;
}

std::string Layer::localizedDefaultName() { return "Layer"; }

FACETRY_DEFINE_SETTING(Layer, std::optional<std::string>, name, Name)

#define FACETRY_DEFINE_LAYER_PROPERTY(Type, name, Name, storedKey, initial) \
    FACETRY_DEFINE_MEMBER_PROPERTY(Layer, Type, name, Name)
FACETRY_LAYER_PROPERTIES(FACETRY_DEFINE_LAYER_PROPERTY)
#undef FACETRY_DEFINE_LAYER_PROPERTY

std::string Layer::inspectedName() const { return name_.value_or(localizedDefaultName()); }

void Layer::setInspectedName(const std::string& value) {
    setName(value.empty() ? std::nullopt : std::optional<std::string>(value));
}

void Layer::setGroup(const std::shared_ptr<Group>& group) {
    // A link to a group that has died locks to null, so clearing it is stored without an
    // announcement.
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
    const auto found =
        std::find_if(layers.begin(), layers.end(), [&](const auto& layer) { return layer.get() == this; });
    // A removal stores the shortened list before it clears the group link, so in between the link
    // can name a group that no longer lists this layer.
    if (found == layers.end()) return std::nullopt;
    return static_cast<size_t>(found - layers.begin());
}

void Layer::removeFromGroup() {
    if (auto owner = group()) owner->removeLayer(self());
}

void Layer::collectAssetReferences(AssetNameSet& names) const {
    // Goes through all specializations, not one slot's effective value, so a name used in a single
    // slot is found too.
    for (const auto& entry : imageName_.specializations()) facetry::collectAssetReferences(entry.value, names);
}

void Layer::updateAssetReferences(const AssetRenameMap& renames) {
    modifyImageName([&](SpecializableProperty<std::optional<AssetName>>& property) {
        if (renames.empty()) return;
        // Entries are copied, renamed and added to a new property in their old order, which then
        // replaces the old one in a single assignment.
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
    // A layer without a group prints the platform's form of a null pointer.
    std::snprintf(groupAddress, sizeof groupAddress, "%p", static_cast<const void*>(group().get()));
    return "<layer name=\"" + inspectedName() + "\" id=\"" + address + "\" in=\"" + groupAddress + "\">";
}

SelectableIconMember Layer::asSelectableIconMember() { return SelectableIconMember::layer(self()); }

} // namespace facetry
