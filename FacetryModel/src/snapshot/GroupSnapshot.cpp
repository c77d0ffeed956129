/*
 * Converts a group, with its layers, between the live object, its snapshot and the keyed stored
 * form. Names and layers are handled here, while the remaining properties go through the shared
 * property table. Layers are converted one by one in order, so their sequence survives each
 * direction, and cloning is a snapshot followed by a rebuild.
 */
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PropertySnapshotCoding.h"

namespace facetry {

IconGroupSnapshot IconGroupSnapshot::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    IconGroupSnapshot snapshot;
    snapshot.name = object.decodeIfPresent<std::string>("name");
    // The name may be absent, but the layers are decoded as a required key. That is why encode()
    // writes the list even when it is empty.
    snapshot.layers = object.decode<std::vector<IconLayerSnapshot>>("layers");
    detail::readPropertySnapshots<IconComposition::Group>(object, snapshot);
    return snapshot;
}

void IconGroupSnapshot::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encodeIfPresent(name, "name");
    object.encode(layers, "layers");
    detail::writePropertySnapshots<IconComposition::Group>(object, *this);
}

IconGroupSnapshot snapshotOf(const IconComposition::Group& group) {
    IconGroupSnapshot snapshot;
    snapshot.name = group.name();
    const auto& layers = group.layers();
    snapshot.layers.reserve(layers.size());
    for (const auto& layer : layers) snapshot.layers.push_back(snapshotOf(*layer));
    detail::takePropertySnapshots(group, snapshot);
    return snapshot;
}

// Layers are built first because the group is made around them; the group's properties are then
// applied through its setters.
std::shared_ptr<IconComposition::Group> makeGroup(const IconGroupSnapshot& snapshot) {
    IconComposition::LayerList layers;
    layers.reserve(snapshot.layers.size());
    for (const auto& layerSnapshot : snapshot.layers) layers.push_back(makeLayer(layerSnapshot));
    auto group = IconComposition::Group::make(snapshot.name, layers);
    detail::applyPropertySnapshots(*group, snapshot);
    return group;
}

// Every layer is rebuilt through makeLayer(), so the copy has its own layer objects and editing
// them leaves the source group's layers alone.
std::shared_ptr<IconComposition::Group> cloneGroup(const IconComposition::Group& group) {
    return makeGroup(snapshotOf(group));
}

} // namespace facetry

namespace facetry {

IconGroupSnapshot IconComposition::Group::snapshot() const { return facetry::snapshotOf(*this); }
std::shared_ptr<IconComposition::Group> IconComposition::Group::create(const IconGroupSnapshot& snapshot) {
    return facetry::makeGroup(snapshot);
}
std::shared_ptr<IconComposition::Group> IconComposition::Group::clone() const { return facetry::cloneGroup(*this); }

} // namespace facetry
