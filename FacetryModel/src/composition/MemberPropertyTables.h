#pragma once

// One table of property descriptors per member kind, made from the lists of
// MemberPropertyLists.h: what snapshots, JSON coding, enumeration and the
// document-wide passes read to treat every property of a member alike.

#include <string_view>
#include <tuple>
#include <utility>

#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/ElementSnapshots.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/IconCompositionSnapshot.h>
#include <FacetryModel/PropertyEnumeration.h>

namespace facetry::detail {

// One specialisable property of members of type M whose plain value is S.
template <typename M, typename T, typename S>
struct PropertyDescriptor {
    using Member = M;
    using Value = T;

    std::string_view key;        // observed key
    std::string_view storedKey;  // singular JSON key; the plural adds "-specializations"
    CopyablePropertyType copyableType;
    PropertyAccessor<M, T> accessor;
    PropertySnapshot<T> S::*snapshotField;
};

template <typename M>
struct MemberProperties;

#define FACETRY_PROPERTY_DESCRIPTOR(Member, MemberSnapshot, Type, name, Name, storedKey)                  \
    PropertyDescriptor<Member, Type, MemberSnapshot>{#name, storedKey, CopyablePropertyType::name,         \
                                                     PropertyAccessor<Member, Type>{&Member::name, &Member::set##Name}, \
                                                     &MemberSnapshot::name},

template <>
struct MemberProperties<IconComposition> {
    using Snapshot = IconCompositionSnapshot;
    static const auto& table() {
#define FACETRY_ENTRY(Type, name, Name, storedKey, initial) \
    FACETRY_PROPERTY_DESCRIPTOR(IconComposition, IconCompositionSnapshot, Type, name, Name, storedKey)
        static const auto descriptors = std::tuple{FACETRY_COMPOSITION_PROPERTIES(FACETRY_ENTRY)};
#undef FACETRY_ENTRY
        return descriptors;
    }
};

template <>
struct MemberProperties<IconComposition::Group> {
    using Snapshot = IconGroupSnapshot;
    static const auto& table() {
#define FACETRY_ENTRY(Type, name, Name, storedKey, initial) \
    FACETRY_PROPERTY_DESCRIPTOR(IconComposition::Group, IconGroupSnapshot, Type, name, Name, storedKey)
        static const auto descriptors = std::tuple{FACETRY_GROUP_PROPERTIES(FACETRY_ENTRY)};
#undef FACETRY_ENTRY
        return descriptors;
    }
};

template <>
struct MemberProperties<IconComposition::Layer> {
    using Snapshot = IconLayerSnapshot;
    static const auto& table() {
#define FACETRY_ENTRY(Type, name, Name, storedKey, initial) \
    FACETRY_PROPERTY_DESCRIPTOR(IconComposition::Layer, IconLayerSnapshot, Type, name, Name, storedKey)
        static const auto descriptors = std::tuple{FACETRY_LAYER_PROPERTIES(FACETRY_ENTRY)};
#undef FACETRY_ENTRY
        return descriptors;
    }
};

#undef FACETRY_PROPERTY_DESCRIPTOR

// Calls `body(descriptor)` for each property of member type M, in table order.
template <typename M, typename Body>
void forEachProperty(Body&& body) {
    std::apply([&](const auto&... descriptor) { (body(descriptor), ...); }, MemberProperties<M>::table());
}

} // namespace facetry::detail
