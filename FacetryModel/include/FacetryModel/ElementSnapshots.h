#pragma once

// Plain values of a layer and of a group (layers included): no links to other
// model objects, comparable, and written as the JSON objects of a manifest's
// "groups" array and of pasteboard payloads. Each property is carried only by its
// specialisations, never by its default, which belongs to the element.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconComposition.h>

namespace facetry {

template <typename T>
using PropertySnapshot = std::optional<typename SpecializableProperty<T>::Snapshot>;

struct IconLayerSnapshot {
    std::optional<std::string> name;
    PropertySnapshot<IconPosition> position;
    PropertySnapshot<IconFill> fill;
    PropertySnapshot<double> opacity;
    PropertySnapshot<IconBlendMode> blendMode;
    PropertySnapshot<bool> isHidden;
    PropertySnapshot<bool> isGlass;
    PropertySnapshot<IconAssetMirroring> assetMirroring;
    PropertySnapshot<std::optional<AssetName>> imageName;

    // No key is required; unknown keys ("kind", "material") are ignored.
    static IconLayerSnapshot decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconLayerSnapshot&) const = default;
};

struct IconGroupSnapshot {
    std::optional<std::string> name;
    std::vector<IconLayerSnapshot> layers;
    PropertySnapshot<bool> isHidden;
    PropertySnapshot<double> opacity;
    PropertySnapshot<IconBlurMaterial> blurMaterial;
    PropertySnapshot<IconShadow> shadow;
    PropertySnapshot<IconTranslucency> translucency;
    PropertySnapshot<bool> specular;
    PropertySnapshot<IconBlendMode> blendMode;
    PropertySnapshot<IconLighting> lighting;
    PropertySnapshot<IconAssetMirroring> assetMirroring;
    PropertySnapshot<IconPosition> position;

    // "layers" is required; unknown keys are ignored.
    static IconGroupSnapshot decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconGroupSnapshot&) const = default;
};

IconLayerSnapshot snapshotOf(const IconComposition::Layer& layer);
IconGroupSnapshot snapshotOf(const IconComposition::Group& group);

// New, unattached objects set through the ordinary setters; nothing is recorded
// for undo since they belong to no document yet.
std::shared_ptr<IconComposition::Layer> makeLayer(const IconLayerSnapshot& snapshot);
std::shared_ptr<IconComposition::Group> makeGroup(const IconGroupSnapshot& snapshot);

std::shared_ptr<IconComposition::Layer> cloneLayer(const IconComposition::Layer& layer);
std::shared_ptr<IconComposition::Group> cloneGroup(const IconComposition::Group& group);

} // namespace facetry
