#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "PropertySnapshotCoding.h"

namespace facetry {

IconGroupSnapshot IconGroupSnapshot::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    IconGroupSnapshot snapshot;
    snapshot.name = object.decodeIfPresent<std::string>("name");
    snapshot.layers = object.decode<std::vector<IconLayerSnapshot>>("layers");
    detail::readProperty(object, snapshot.isHidden, "hidden");
    detail::readProperty(object, snapshot.opacity, "opacity");
    detail::readProperty(object, snapshot.blurMaterial, "blur-material");
    detail::readProperty(object, snapshot.shadow, "shadow");
    detail::readProperty(object, snapshot.translucency, "translucency");
    detail::readProperty(object, snapshot.specular, "specular");
    detail::readProperty(object, snapshot.blendMode, "blend-mode");
    detail::readProperty(object, snapshot.lighting, "lighting");
    detail::readProperty(object, snapshot.assetMirroring, "asset-mirroring");
    detail::readProperty(object, snapshot.position, "position");
    return snapshot;
}

void IconGroupSnapshot::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encodeIfPresent(name, "name");
    object.encode(layers, "layers");
    detail::writeProperty(object, isHidden, "hidden");
    detail::writeProperty(object, opacity, "opacity");
    detail::writeProperty(object, blurMaterial, "blur-material");
    detail::writeProperty(object, shadow, "shadow");
    detail::writeProperty(object, translucency, "translucency");
    detail::writeProperty(object, specular, "specular");
    detail::writeProperty(object, blendMode, "blend-mode");
    detail::writeProperty(object, lighting, "lighting");
    detail::writeProperty(object, assetMirroring, "asset-mirroring");
    detail::writeProperty(object, position, "position");
}

IconGroupSnapshot snapshotOf(const IconComposition::Group& group) {
    IconGroupSnapshot snapshot;
    snapshot.name = group.name();
    for (const auto& layer : group.layers()) snapshot.layers.push_back(snapshotOf(*layer));
    snapshot.isHidden = group.isHidden().snapshot();
    snapshot.opacity = group.opacity().snapshot();
    snapshot.blurMaterial = group.blurMaterial().snapshot();
    snapshot.shadow = group.shadow().snapshot();
    snapshot.translucency = group.translucency().snapshot();
    snapshot.specular = group.specular().snapshot();
    snapshot.blendMode = group.blendMode().snapshot();
    snapshot.lighting = group.lighting().snapshot();
    snapshot.assetMirroring = group.assetMirroring().snapshot();
    snapshot.position = group.position().snapshot();
    return snapshot;
}

std::shared_ptr<IconComposition::Group> makeGroup(const IconGroupSnapshot& snapshot) {
    using Group = IconComposition::Group;
    IconComposition::LayerList layers;
    layers.reserve(snapshot.layers.size());
    for (const auto& layerSnapshot : snapshot.layers) layers.push_back(makeLayer(layerSnapshot));
    auto group = Group::make(snapshot.name, layers);
    detail::applyProperty(*group, snapshot.isHidden, &Group::modifyIsHidden);
    detail::applyProperty(*group, snapshot.opacity, &Group::modifyOpacity);
    detail::applyProperty(*group, snapshot.blurMaterial, &Group::modifyBlurMaterial);
    detail::applyProperty(*group, snapshot.shadow, &Group::modifyShadow);
    detail::applyProperty(*group, snapshot.translucency, &Group::modifyTranslucency);
    detail::applyProperty(*group, snapshot.specular, &Group::modifySpecular);
    detail::applyProperty(*group, snapshot.blendMode, &Group::modifyBlendMode);
    detail::applyProperty(*group, snapshot.lighting, &Group::modifyLighting);
    detail::applyProperty(*group, snapshot.assetMirroring, &Group::modifyAssetMirroring);
    detail::applyProperty(*group, snapshot.position, &Group::modifyPosition);
    return group;
}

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
