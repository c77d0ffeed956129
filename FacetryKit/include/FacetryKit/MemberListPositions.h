#pragma once

// The layer list shows a document as one flat column: optionally the icon, then
// each group followed by its layers. Places in that column are named in two
// forms: a flat index into the column, or a group position with an optional
// layer position. Everything here reads the live model on every call and looks
// members up by identity, never by value. Positions outside the model are
// programming errors and stop the process with the fatal line.

#include <FacetryKit/FacetryKitExport.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {

// A place in the layer list: a group (no layer position), or a layer of that
// group. As an insertion point, a group position with no layer position is a
// place among the groups.
struct FACETRY_KIT_EXPORT GroupAndLayerIndex {
    std::int64_t groupIndex = 0;
    std::optional<std::int64_t> layerIndex;

    // {"groupIndex": g} or {"groupIndex": g, "layerIndex": l}; on reading,
    // "groupIndex" is required and an absent or null "layerIndex" is none.
    static GroupAndLayerIndex decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const GroupAndLayerIndex&) const = default;
};

// Flat indexes, sorted and each once.
using FlatIndexSet = std::set<std::size_t>;

// Each group in order, followed by its layers in order.
FACETRY_KIT_EXPORT std::vector<SelectableIconMember> flattenedGroupsAndLayers(const IconComposition& composition);
// The icon, then the same entries: every flat index shifted by one.
FACETRY_KIT_EXPORT std::vector<SelectableIconMember> flattenedIconGroupsAndLayers(
    const std::shared_ptr<IconComposition>& composition);

// The group at the position, or the layer of that group at the layer position.
FACETRY_KIT_EXPORT SelectableIconMember groupOrLayer(const IconComposition& composition,
                                                     const GroupAndLayerIndex& position);

// One position per flat index that names a row, in increasing order; an index
// equal to the list's length, allowed only as the largest, adds the place after
// the last group.
FACETRY_KIT_EXPORT std::vector<GroupAndLayerIndex> groupAndLayerIndexesFor(const IconComposition& composition,
                                                                           const FlatIndexSet& flatIndexes);
// The position of one flat index, from 0 to the list's length.
FACETRY_KIT_EXPORT GroupAndLayerIndex groupAndLayerIndexFor(const IconComposition& composition, std::size_t flatIndex);

// Where a layer of the composition stands.
FACETRY_KIT_EXPORT GroupAndLayerIndex groupAndLayerIndexOfLayer(const IconComposition& composition,
                                                                const IconComposition::Layer& layer);
// Where a group or a layer stands; none for the composition itself.
FACETRY_KIT_EXPORT std::optional<GroupAndLayerIndex> groupAndLayerIndexOfMember(const IconComposition& composition,
                                                                                const FacetryDocumentMember& member);

// Where layers dropped before the row of a flat index go: before that row's
// layer; into a new group at the top for the first group's row; otherwise at the
// end of the group above.
FACETRY_KIT_EXPORT GroupAndLayerIndex layerInsertionIndexFor(const IconComposition& composition, std::size_t flatIndex);

// Moves the elements at `sources` (positions in `list`), keeping their order,
// to before the element that stood at `destination` (0 to the list's length,
// counted before the move).
template <typename T>
std::vector<T> movingElements(const std::vector<T>& list, const std::set<std::size_t>& sources,
                              std::size_t destination) {
    std::vector<T> moved;
    std::vector<T> kept;
    std::size_t keptBeforeDestination = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (sources.count(i)) {
            moved.push_back(list[i]);
        } else {
            kept.push_back(list[i]);
            if (i < destination) ++keptBeforeDestination;
        }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(keptBeforeDestination), moved.begin(), moved.end());
    return kept;
}

} // namespace facetry
