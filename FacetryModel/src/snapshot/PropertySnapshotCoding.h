#pragma once

// The properties of an element snapshot, all through the member's property
// table: taken from the live member, read and written under their key pairs,
// and applied back through the member's setters.

#include <string>
#include <type_traits>
#include <utility>

#include <FacetryModel/ElementSnapshots.h>

#include "../composition/MemberPropertyTables.h"

namespace facetry::detail {

template <typename M>
void takePropertySnapshots(const M& member, typename MemberProperties<M>::Snapshot& snapshot) {
    forEachProperty<M>(
        [&](const auto& property) { snapshot.*property.snapshotField = property.accessor.read(member).snapshot(); });
}

template <typename M>
void readPropertySnapshots(const dk::KeyedDecoder& object, typename MemberProperties<M>::Snapshot& snapshot) {
    forEachProperty<M>([&](const auto& property) {
        using Value = typename std::remove_cvref_t<decltype(property)>::Value;
        snapshot.*property.snapshotField =
            decodeSpecializableProperty<Value>(object, property.storedKey, property.pluralStoredKey);
    });
}

template <typename M>
void writePropertySnapshots(dk::KeyedEncoder& object, const typename MemberProperties<M>::Snapshot& snapshot) {
    forEachProperty<M>([&](const auto& property) {
        encodeSpecializableProperty(object, snapshot.*property.snapshotField, property.storedKey,
                                    property.pluralStoredKey);
    });
}

// Through the member's setter, so observers are told; a member without a
// document records no undo.
template <typename M>
void applyPropertySnapshots(M& member, const typename MemberProperties<M>::Snapshot& snapshot) {
    forEachProperty<M>([&](const auto& property) {
        const auto& propertySnapshot = snapshot.*property.snapshotField;
        if (!propertySnapshot) return;
        auto value = property.accessor.read(member);
        propertySnapshot->apply(value);
        property.accessor.write(member, std::move(value));
    });
}

} // namespace facetry::detail
