#pragma once

// Values that name assets. Collecting adds every asset name a value refers to
// into a set; updating replaces, in place, each referenced name that is a key of
// a rename map by the map's value, looking each name up once (a chain a -> b,
// b -> c moves a to b only). An asset name adopts this itself; an optional, a
// mutable sequence or a dictionary adopts it when what it holds does; objects
// adopt it through members of the same names (the composition, groups, layers,
// specialisable properties), and a shared pointer to such an object through
// the object it points to.

#include <FacetryModel/AssetName.h>

#include <concepts>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>

namespace facetry {

template <typename T>
concept AssetReferencing = requires(const T& value, T& changed, AssetNameSet& names, const AssetRenameMap& renames) {
    collectAssetReferences(value, names);
    updateAssetReferences(changed, renames);
};

namespace detail {

template <typename T>
concept AssetReferencingByMembers = requires(const T& value, T& changed, AssetNameSet& names,
                                             const AssetRenameMap& renames) {
    value.collectAssetReferences(names);
    changed.updateAssetReferences(renames);
};

// A dictionary (a keyed container with mapped values): its values are visited,
// its keys never rewritten.
template <typename T>
concept MapsKeysToValues = requires {
    typename T::key_type;
    typename T::mapped_type;
};
template <typename T>
concept AssetReferencingDictionary = MapsKeysToValues<T> && std::ranges::forward_range<T> &&
    AssetReferencing<typename T::mapped_type>;

// A sequence whose elements can be changed where they stand (vector, array,
// deque); a set, whose elements cannot, is none.
template <typename T>
concept AssetReferencingSequence = std::ranges::forward_range<T> && !MapsKeysToValues<T> &&
                                   std::same_as<std::ranges::range_reference_t<T>, std::ranges::range_value_t<T>&> &&
                                   AssetReferencing<std::ranges::range_value_t<T>>;

} // namespace detail

template <detail::AssetReferencingByMembers T>
void collectAssetReferences(const T& value, AssetNameSet& names) {
    value.collectAssetReferences(names);
}
template <detail::AssetReferencingByMembers T>
void updateAssetReferences(T& value, const AssetRenameMap& renames) {
    value.updateAssetReferences(renames);
}

// A null pointer names nothing. Updating changes the object pointed to, which
// every holder of the pointer sees.
template <detail::AssetReferencingByMembers T>
void collectAssetReferences(const std::shared_ptr<T>& object, AssetNameSet& names) {
    if (object) object->collectAssetReferences(names);
}
template <detail::AssetReferencingByMembers T>
void updateAssetReferences(const std::shared_ptr<T>& object, const AssetRenameMap& renames) {
    if (object) object->updateAssetReferences(renames);
}

template <AssetReferencing T>
void collectAssetReferences(const std::optional<T>& value, AssetNameSet& names) {
    if (value) collectAssetReferences(*value, names);
}
template <AssetReferencing T>
void updateAssetReferences(std::optional<T>& value, const AssetRenameMap& renames) {
    if (value) updateAssetReferences(*value, renames);
}

template <detail::AssetReferencingSequence T>
void collectAssetReferences(const T& elements, AssetNameSet& names) {
    for (const auto& element : elements) collectAssetReferences(element, names);
}
template <detail::AssetReferencingSequence T>
void updateAssetReferences(T& elements, const AssetRenameMap& renames) {
    for (auto& element : elements) updateAssetReferences(element, renames);
}

template <detail::AssetReferencingDictionary T>
void collectAssetReferences(const T& dictionary, AssetNameSet& names) {
    for (const auto& entry : dictionary) collectAssetReferences(entry.second, names);
}
template <detail::AssetReferencingDictionary T>
void updateAssetReferences(T& dictionary, const AssetRenameMap& renames) {
    for (auto& entry : dictionary) updateAssetReferences(entry.second, renames);
}

// The names a value refers to, collected into a new set.
template <AssetReferencing T>
AssetNameSet assetReferences(const T& value) {
    AssetNameSet names;
    collectAssetReferences(value, names);
    return names;
}

// A copy of the value with its references renamed; the value itself stays as it
// was (for a shared pointer the copy points to the same, renamed, object).
template <AssetReferencing T>
T updatingAssetReferences(T value, const AssetRenameMap& renames) {
    updateAssetReferences(value, renames);
    return value;
}

} // namespace facetry
