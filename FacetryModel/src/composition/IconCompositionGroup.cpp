/*
 * Manages one group of an icon: its ordered layers, its link to the composition, and answers
 * gathered from the layers, such as frames and asset names. Layer edits run through
 * OrderedChildList, which stores the list and then links or unlinks each moved layer. The link to
 * the composition is weak, so lookups upward must cope with a parent that is gone.
 */
#include <FacetryModel/IconCompositionGroup.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/SelectableIconMember.h>

#include "OrderedChildList.h"

namespace facetry {

using Group = IconComposition::Group;

Group::Group(MakeKey) {}

// Takes free layers only, since insertLayers stops on a layer that still has a group.
std::shared_ptr<Group> Group::make(std::optional<std::string> name, const LayerList& layers) {
    auto group = std::make_shared<Group>(MakeKey());
    group->setName(std::move(name));
    group->insertLayers(layers, 0);
    return group;
}

std::string Group::localizedDefaultName() { return "Group"; }

FACETRY_DEFINE_SETTING(Group, std::optional<std::string>, name, Name)

#define FACETRY_DEFINE_GROUP_PROPERTY(Type, name, Name, storedKey, initial) \
    FACETRY_DEFINE_MEMBER_PROPERTY(Group, Type, name, Name)
FACETRY_GROUP_PROPERTIES(FACETRY_DEFINE_GROUP_PROPERTY)
#undef FACETRY_DEFINE_GROUP_PROPERTY

std::string Group::inspectedName() const { return name_.value_or(localizedDefaultName()); }

void Group::setInspectedName(const std::string& value) {
    // An empty text clears the name, and inspectedName then falls back to the default "Group".
    setName(value.empty() ? std::nullopt : std::optional<std::string>(value));
}

void Group::setDocument(const std::shared_ptr<FacetryDocument>& document) {
    announceChange(documentKey, [&] { document_ = document; });
}

void Group::setIconComposition(const std::shared_ptr<IconComposition>& composition) {
    // An expired weak link locks to null, like one that was never set. Storing null over an
    // expired link therefore counts as no change: the pointer is refreshed and nothing is
    // announced.
    if (iconComposition_.lock() == composition) {
        iconComposition_ = composition;
        return;
    }
    announceChange(iconCompositionKey, [&] { iconComposition_ = composition; });
}

// ---- Layer list ----------------------------------------------------------------------

using LayerChildList = detail::OrderedChildList<Group, IconComposition::Layer>;

void Group::storeChildList(LayerList layers) { storeObserved<LayerList>(layersKey, layers_, std::move(layers)); }

void Group::attachChild(const std::shared_ptr<Layer>& layer) {
    layer->setGroup(self());
    // Runs also when the group has no document, and then stores null in the layer.
    layer->setDocument(document());
}

void Group::detachChild(const std::shared_ptr<Layer>& layer) {
    layer->setGroup(nullptr);
    layer->setDocument(nullptr);
}

void Group::insertLayer(std::shared_ptr<Layer> layer, size_t index) { insertLayers({std::move(layer)}, index); }

void Group::insertLayers(const LayerList& layers, size_t index) {
    // A layer that still has a group, even this one, must be removed before it is inserted again.
    // The set catches a free layer given twice in one call, and the checks end before the list
    // changes.
    std::unordered_set<Layer*> incoming;
    for (const auto& layer : layers) {
        if (layer->group() || !incoming.insert(layer.get()).second) DK_FATAL("Layer is already in another group");
    }
    LayerChildList::insert(*this, layers, index);
}

void Group::removeLayer(const std::shared_ptr<Layer>& layer) { LayerChildList::remove(*this, {layer}); }

void Group::removeLayers(const LayerSet& layers) { LayerChildList::remove(*this, layers); }

void Group::setLayers(const LayerList& layers) {
    // Each layer leaves its former group before insertLayers runs; otherwise the check there would
    // stop on it. This group's list is empty by then, so index 0 keeps the given order.
    LayerChildList::replace(
        *this, layers, [](const std::shared_ptr<Layer>& layer) { return layer->group(); },
        [this](const LayerList& list) { insertLayers(list, 0); });
}

MemberLense<IconComposition::LayerList> Group::layersLenseForUndo() {
    // Writing through the lense swaps the list alone and leaves the layers' group links as they
    // were.
    return MemberLense<LayerList>([group = self()] { return group->layers(); },
                                  [group = self()](LayerList list) { group->storeChildList(std::move(list)); });
}

// ---- Assets, rendering and text ----------------------------------------------------

void Group::collectAssetReferences(AssetNameSet& names) const {
    for (const auto& layer : layers_) layer->collectAssetReferences(names);
}

void Group::updateAssetReferences(const AssetRenameMap& renames) {
    // The layer pointers stay the same, so the change is announced under layersKey to tell the
    // group's observers that something below it was edited.
    announceChange(layersKey, [&] {
        for (const auto& layer : layers_) layer->updateAssetReferences(renames);
    });
}

bool Group::effectiveIsMirrorable(const SpecializationSlot& slot) const {
    // The group's own choice wins, then the composition's setting, then false. A stored false is a
    // choice too: only an absent value falls through.
    if (auto mirrorable = assetMirroring_.effectiveValue(slot).mirrorable) return *mirrorable;
    if (auto composition = iconComposition()) return composition->implicitAssetMirroring();
    return false;
}

std::optional<GXRect> Group::boundingFrame(const GeometryResolutionContext& geometryContext) const {
    // Starting empty instead of from a zero rectangle keeps the origin out of the union: frames
    // from x 20 to 30 and 40 to 50 give 20 to 50. Layers without a frame are skipped, and with
    // none the result stays empty.
    std::optional<GXRect> bounds;
    for (const auto& layer : layers_) {
        if (auto frame = layer->frame(geometryContext)) bounds = bounds ? bounds->unionWith(*frame) : *frame;
    }
    return bounds;
}

std::optional<GXRect> Group::boundingVisualFrame(const GeometryResolutionContext& geometryContext) const {
    std::optional<GXRect> bounds;
    for (const auto& layer : layers_) {
        // A layer can have a frame and still be skipped here, when its file reports no visual
        // bounds.
        if (auto frame = layer->visualFrame(geometryContext)) bounds = bounds ? bounds->unionWith(*frame) : *frame;
    }
    return bounds;
}

std::string Group::description() const {
    char address[32];
    // The address tells groups of the same name apart, but only while they are alive in the same
    // process.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<group name=\"" + inspectedName() + "\" id=\"" + address + "\">";
}

// ---- Membership ---------------------------------------------------------------------

std::vector<std::shared_ptr<FacetryDocumentMember>> Group::children() const { return {layers_.begin(), layers_.end()}; }

SelectableIconMember Group::asSelectableIconMember() { return SelectableIconMember::group(self()); }

} // namespace facetry
