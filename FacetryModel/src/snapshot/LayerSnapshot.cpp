/*
 * Converts a single layer between the live object, its snapshot and the keyed stored form. Only
 * the name is handled by hand; the other properties go through the shared property table, so
 * reading, writing, taking and applying cover the same set. Cloning takes a snapshot and builds a
 * new layer from it.
 */
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PropertySnapshotCoding.h"

namespace facetry {

IconLayerSnapshot IconLayerSnapshot::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    IconLayerSnapshot snapshot;
    snapshot.name = object.decodeIfPresent<std::string>("name");
    detail::readPropertySnapshots<IconComposition::Layer>(object, snapshot);
    return snapshot;
}

void IconLayerSnapshot::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encodeIfPresent(name, "name");
    detail::writePropertySnapshots<IconComposition::Layer>(object, *this);
}

IconLayerSnapshot snapshotOf(const IconComposition::Layer& layer) {
    IconLayerSnapshot snapshot;
    snapshot.name = layer.name();
    detail::takePropertySnapshots(layer, snapshot);
    return snapshot;
}

// The layer starts with its defaults, and a property the snapshot does not hold keeps them. The
// name is set in every case, so an absent name is passed on as absent.
std::shared_ptr<IconComposition::Layer> makeLayer(const IconLayerSnapshot& snapshot) {
    auto layer = IconComposition::Layer::make();
    layer->setName(snapshot.name);
    detail::applyPropertySnapshots(*layer, snapshot);
    return layer;
}

std::shared_ptr<IconComposition::Layer> cloneLayer(const IconComposition::Layer& layer) {
    return makeLayer(snapshotOf(layer));
}

} // namespace facetry

namespace facetry {

IconLayerSnapshot IconComposition::Layer::snapshot() const { return facetry::snapshotOf(*this); }
std::shared_ptr<IconComposition::Layer> IconComposition::Layer::create(const IconLayerSnapshot& snapshot) {
    return facetry::makeLayer(snapshot);
}
std::shared_ptr<IconComposition::Layer> IconComposition::Layer::clone() const { return facetry::cloneLayer(*this); }

} // namespace facetry
