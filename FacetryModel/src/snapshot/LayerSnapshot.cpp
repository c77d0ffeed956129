#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PropertySnapshotCoding.h"

namespace facetry {

IconLayerSnapshot IconLayerSnapshot::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    IconLayerSnapshot snapshot;
    snapshot.name = object.decodeIfPresent<std::string>("name");
    detail::readProperty(object, snapshot.position, "position");
    detail::readProperty(object, snapshot.fill, "fill");
    detail::readProperty(object, snapshot.opacity, "opacity");
    detail::readProperty(object, snapshot.blendMode, "blend-mode");
    detail::readProperty(object, snapshot.isHidden, "hidden");
    detail::readProperty(object, snapshot.isGlass, "glass");
    detail::readProperty(object, snapshot.assetMirroring, "asset-mirroring");
    detail::readProperty(object, snapshot.imageName, "image-name");
    return snapshot;
}

void IconLayerSnapshot::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encodeIfPresent(name, "name");
    detail::writeProperty(object, position, "position");
    detail::writeProperty(object, fill, "fill");
    detail::writeProperty(object, opacity, "opacity");
    detail::writeProperty(object, blendMode, "blend-mode");
    detail::writeProperty(object, isHidden, "hidden");
    detail::writeProperty(object, isGlass, "glass");
    detail::writeProperty(object, assetMirroring, "asset-mirroring");
    detail::writeProperty(object, imageName, "image-name");
}

IconLayerSnapshot snapshotOf(const IconComposition::Layer& layer) {
    IconLayerSnapshot snapshot;
    snapshot.name = layer.name();
    snapshot.position = layer.position().snapshot();
    snapshot.fill = layer.fill().snapshot();
    snapshot.opacity = layer.opacity().snapshot();
    snapshot.blendMode = layer.blendMode().snapshot();
    snapshot.isHidden = layer.isHidden().snapshot();
    snapshot.isGlass = layer.isGlass().snapshot();
    snapshot.assetMirroring = layer.assetMirroring().snapshot();
    snapshot.imageName = layer.imageName().snapshot();
    return snapshot;
}

std::shared_ptr<IconComposition::Layer> makeLayer(const IconLayerSnapshot& snapshot) {
    using Layer = IconComposition::Layer;
    auto layer = Layer::make();
    layer->setName(snapshot.name);
    detail::applyProperty(*layer, snapshot.position, &Layer::modifyPosition);
    detail::applyProperty(*layer, snapshot.fill, &Layer::modifyFill);
    detail::applyProperty(*layer, snapshot.opacity, &Layer::modifyOpacity);
    detail::applyProperty(*layer, snapshot.blendMode, &Layer::modifyBlendMode);
    detail::applyProperty(*layer, snapshot.isHidden, &Layer::modifyIsHidden);
    detail::applyProperty(*layer, snapshot.isGlass, &Layer::modifyIsGlass);
    detail::applyProperty(*layer, snapshot.assetMirroring, &Layer::modifyAssetMirroring);
    detail::applyProperty(*layer, snapshot.imageName, &Layer::modifyImageName);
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
