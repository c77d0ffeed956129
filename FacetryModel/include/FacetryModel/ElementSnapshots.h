#pragma once

// Plain values of a layer and of a group (layers included): no links to other
// model objects, comparable, and written as the JSON objects of a manifest's
// "groups" array and of pasteboard payloads. Each property is carried only by its
// specialisations, never by its default, which belongs to the element.

#include <FacetryModel/FacetryModelExport.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconComposition.h>

namespace facetry {

template <typename T>
using PropertySnapshot = std::optional<typename SpecializableProperty<T>::Snapshot>;

// One snapshot field per property of the member's list (MemberPropertyLists.h).
#define FACETRY_PROPERTY_SNAPSHOT_FIELD(Type, name, Name, storedKey, initial) PropertySnapshot<Type> name;

struct FACETRY_MODEL_EXPORT IconLayerSnapshot {
    std::optional<std::string> name;
    FACETRY_LAYER_PROPERTIES(FACETRY_PROPERTY_SNAPSHOT_FIELD)

    // No key is required; unknown keys ("kind", "material") are ignored.
    static IconLayerSnapshot decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconLayerSnapshot&) const = default;
};

struct FACETRY_MODEL_EXPORT IconGroupSnapshot {
    std::optional<std::string> name;
    std::vector<IconLayerSnapshot> layers;
    FACETRY_GROUP_PROPERTIES(FACETRY_PROPERTY_SNAPSHOT_FIELD)

    // "layers" is required; unknown keys are ignored.
    static IconGroupSnapshot decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconGroupSnapshot&) const = default;
};

FACETRY_MODEL_EXPORT IconLayerSnapshot snapshotOf(const IconComposition::Layer& layer);
FACETRY_MODEL_EXPORT IconGroupSnapshot snapshotOf(const IconComposition::Group& group);

// New, unattached objects set through the ordinary setters; nothing is recorded
// for undo since they belong to no document yet.
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition::Layer> makeLayer(const IconLayerSnapshot& snapshot);
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition::Group> makeGroup(const IconGroupSnapshot& snapshot);

FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition::Layer> cloneLayer(const IconComposition::Layer& layer);
FACETRY_MODEL_EXPORT std::shared_ptr<IconComposition::Group> cloneGroup(const IconComposition::Group& group);

} // namespace facetry
