/*
 * Translates between flat row numbers, where each group is followed by its layers, and pairs of
 * group and layer index. flattenedGroupsAndLayers defines the flat order, groupAndLayerIndexesFor
 * walks it, and the single-index and insertion functions build on that walk. A pair without a
 * layer index stands for a group. Positions are expected to come from the same composition, so one
 * that does not fit it ends in a fatal error instead of an empty result.
 */
#include <FacetryKit/MemberListPositions.h>

#include <algorithm>
#include <string>

#include <DKFoundation/DKError.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

namespace {

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

template <typename T>
std::optional<std::size_t> positionOf(const std::vector<std::shared_ptr<T>>& list, const T* object) {
    // Matches by address, so an equal but separate object is not found.
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == object; });
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// The element at an index the caller derived from the same model; a copy, since
// the model hands out its lists by value.
template <typename T>
T element(const std::vector<T>& list, std::int64_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) DK_FATAL("Index out of range");
    return list[static_cast<std::size_t>(index)];
}

} // namespace

GroupAndLayerIndex GroupAndLayerIndex::decode(const dk::Decoder& decoder) {
    const dk::KeyedDecoder object = decoder.keyedContainer();
    // A missing layerIndex is valid and makes this a group position; encode leaves the key out in
    // the same case.
    return {object.decode<std::int64_t>("groupIndex"), object.decodeIfPresent<std::int64_t>("layerIndex")};
}

void GroupAndLayerIndex::encode(dk::Encoder& encoder) const {
    dk::KeyedEncoder object = encoder.keyedContainer();
    object.encode(groupIndex, "groupIndex");
    object.encodeIfPresent(layerIndex, "layerIndex");
}

std::vector<SelectableIconMember> flattenedGroupsAndLayers(const IconComposition& composition) {
    std::vector<SelectableIconMember> entries;
    // With a first group of two layers and a second of one, the flat order is group 0 at 0, its
    // layers at 1 and 2, group 1 at 3 and its layer at 4.
    for (const auto& group : composition.groups()) {
        entries.push_back(SelectableIconMember::group(group));
        for (const auto& layer : group->layers()) entries.push_back(SelectableIconMember::layer(layer));
    }
    return entries;
}

std::vector<SelectableIconMember> flattenedIconGroupsAndLayers(const std::shared_ptr<IconComposition>& composition) {
    // The icon takes row 0, so rows in this list are one higher than the flat indexes that
    // groupAndLayerIndexesFor expects.
    std::vector<SelectableIconMember> entries{SelectableIconMember::icon(composition)};
    const auto rest = flattenedGroupsAndLayers(*composition);
    entries.insert(entries.end(), rest.begin(), rest.end());
    return entries;
}

SelectableIconMember groupOrLayer(const IconComposition& composition, const GroupAndLayerIndex& position) {
    const auto group = element(composition.groups(), position.groupIndex);
    if (!position.layerIndex) return SelectableIconMember::group(group);
    return SelectableIconMember::layer(element(group->layers(), *position.layerIndex));
}

std::vector<GroupAndLayerIndex> groupAndLayerIndexesFor(const IconComposition& composition,
                                                        const FlatIndexSet& flatIndexes) {
    if (flatIndexes.empty()) return {};
    // Relies on the set being ordered, so that its last element is the largest.
    const std::size_t largest = *flatIndexes.rbegin();
    const auto flattened = flattenedGroupsAndLayers(composition);
    // An index equal to the size is allowed: it means the place after the last row and is handled
    // after the walk.
    if (largest > flattened.size()) DK_FATAL("Index out of bounds: " + std::to_string(largest));

    std::vector<GroupAndLayerIndex> positions;
    // Starts at -1 so that the first group, which is always the first entry, brings it to 0. Each
    // group clears the layer index, so its first layer counts from 0 again.
    std::int64_t group = -1;
    std::optional<std::int64_t> layer;
    // The walk stops after the largest requested row, and the minimum keeps it inside the list
    // when that row is the end position.
    const std::size_t walked = std::min(flattened.size(), largest + 1);
    for (std::size_t flat = 0; flat < walked; ++flat) {
        switch (flattened[flat].kind()) {
        case SelectableIconMember::Kind::group:
            ++group;
            layer.reset();
            break;
        case SelectableIconMember::Kind::layer: layer = layer ? *layer + 1 : 0; break;
        case SelectableIconMember::Kind::icon: DK_UNREACHABLE();
        }
        if (flatIndexes.count(flat)) positions.push_back({group, layer});
    }
    if (largest == flattened.size()) {
        // The end position becomes one past the last group: with two groups it is group index 2
        // and no layer. It is a place to insert at, and groupOrLayer would fail on it.
        positions.push_back({static_cast<std::int64_t>(composition.groups().size()), std::nullopt});
    }
    return positions;
}

GroupAndLayerIndex groupAndLayerIndexFor(const IconComposition& composition, std::size_t flatIndex) {
    const auto positions = groupAndLayerIndexesFor(composition, {flatIndex});
    if (positions.size() != 1) DK_UNREACHABLE();
    return positions.front();
}

GroupAndLayerIndex groupAndLayerIndexOfLayer(const IconComposition& composition, const Layer& layer) {
    const auto group = layer.group();
    if (!group) DK_FATAL("Expected value to be non-nil");
    // Both lookups must succeed: the layer's group has to belong to this composition, and a
    // mismatch is fatal.
    const auto groupPosition = DK_UNWRAP(positionOf(composition.groups(), group.get()));
    const auto layerPosition = DK_UNWRAP(positionOf(group->layers(), &layer));
    return {static_cast<std::int64_t>(groupPosition), static_cast<std::int64_t>(layerPosition)};
}

std::optional<GroupAndLayerIndex> groupAndLayerIndexOfMember(const IconComposition& composition,
                                                             const FacetryDocumentMember& member) {
    // A member that is neither a group nor a layer gives an empty result, whereas a group from
    // another composition is fatal.
    if (const auto* group = dynamic_cast<const Group*>(&member)) {
        return GroupAndLayerIndex{static_cast<std::int64_t>(DK_UNWRAP(positionOf(composition.groups(), group))),
                                  std::nullopt};
    }
    if (const auto* layer = dynamic_cast<const Layer*>(&member)) return groupAndLayerIndexOfLayer(composition, *layer);
    return std::nullopt;
}

GroupAndLayerIndex layerInsertionIndexFor(const IconComposition& composition, std::size_t flatIndex) {
    const GroupAndLayerIndex position = groupAndLayerIndexFor(composition, flatIndex);
    // A row that holds a layer is itself the insertion place.
    if (position.layerIndex) return position;
    // Nothing stands above the first group, or the composition is empty, so the result has no
    // layer index and callers must handle that.
    if (position.groupIndex == 0) return {0, std::nullopt};
    const auto above = element(composition.groups(), position.groupIndex - 1);
    // On a group's row the layer goes to the end of the group above. With the first group holding
    // two layers, flat index 3 is group 1, which gives group 0, layer 2.
    return {position.groupIndex - 1, static_cast<std::int64_t>(above->layers().size())};
}

} // namespace facetry
