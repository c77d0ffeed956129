#pragma once

// One property of an element snapshot: taken from the live property, read and
// written under its key pair, and applied back through the element's setter.

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <FacetryModel/ElementSnapshots.h>

namespace facetry::detail {

// The value type of a property snapshot.
template <typename Snapshot>
using SnapshotValue = std::remove_cvref_t<decltype(*std::declval<const Snapshot&>().universalValue())>;

template <typename Snapshot>
void readProperty(const dk::KeyedDecoder& object, std::optional<Snapshot>& snapshot, std::string_view singularKey) {
    const std::string pluralKey = std::string(singularKey) + "-specializations";
    snapshot = decodeSpecializableProperty<SnapshotValue<Snapshot>>(object, singularKey, pluralKey);
}

template <typename Snapshot>
void writeProperty(dk::KeyedEncoder& object, const std::optional<Snapshot>& snapshot, std::string_view singularKey) {
    const std::string pluralKey = std::string(singularKey) + "-specializations";
    encodeSpecializableProperty(object, snapshot, singularKey, pluralKey);
}

// Goes through the member's modify path so observers are told and the undo
// registration runs (recording nothing for a member without a document).
template <typename Member, typename T>
void applyProperty(Member& member, const PropertySnapshot<T>& snapshot,
                   void (Member::*modify)(const std::function<void(SpecializableProperty<T>&)>&)) {
    if (!snapshot) return;
    (member.*modify)([&](SpecializableProperty<T>& property) { snapshot->apply(property); });
}

} // namespace facetry::detail
