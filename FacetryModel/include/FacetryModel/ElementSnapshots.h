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

// One snapshot field per property of the member's list (MemberPropertyLists.h).
#define FACETRY_PROPERTY_SNAPSHOT_FIELD(Type, name, Name, storedKey, initial) PropertySnapshot<Type> name;

struct IconLayerSnapshot {
    std::optional<std::string> name;
    FACETRY_LAYER_PROPERTIES(FACETRY_PROPERTY_SNAPSHOT_FIELD)

    // No key is required; unknown keys ("kind", "material") are ignored.
    static IconLayerSnapshot decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    bool operator==(const IconLayerSnapshot&) const = default;
};

struct IconGroupSnapshot {
    std::optional<std::string> name;
    std::vector<IconLayerSnapshot> layers;
    FACETRY_GROUP_PROPERTIES(FACETRY_PROPERTY_SNAPSHOT_FIELD)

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
