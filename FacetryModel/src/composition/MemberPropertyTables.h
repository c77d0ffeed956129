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

    std::string_view key;             // observed key
    std::string_view storedKey;       // singular JSON key
    std::string_view pluralStoredKey; // the singular key and "-specializations", spelled once
    CopyablePropertyType copyableType;
    PropertyAccessor<M, T> accessor;
    PropertySnapshot<T> S::*snapshotField;
};

template <typename M>
struct MemberProperties;

// Inside a table, M is the member type and Snapshot its plain value.
#define FACETRY_PROPERTY_DESCRIPTOR(Type, name, Name, storedKey, initial)                     \
    PropertyDescriptor<M, Type, Snapshot>{#name,                                              \
                                          storedKey,                                          \
                                          storedKey "-specializations",                       \
                                          CopyablePropertyType::name,                         \
                                          PropertyAccessor<M, Type>{&M::name, &M::set##Name}, \
                                          &Snapshot::name},

#define FACETRY_MEMBER_PROPERTY_TABLE(Member, MemberSnapshot, PROPERTIES)                        \
    template <>                                                                                  \
    struct MemberProperties<Member> {                                                            \
        using M = Member;                                                                        \
        using Snapshot = MemberSnapshot;                                                         \
        static const auto& table() {                                                             \
            static const auto descriptors = std::tuple{PROPERTIES(FACETRY_PROPERTY_DESCRIPTOR)}; \
            return descriptors;                                                                  \
        }                                                                                        \
    };

FACETRY_MEMBER_PROPERTY_TABLE(IconComposition, IconCompositionSnapshot, FACETRY_COMPOSITION_PROPERTIES)
FACETRY_MEMBER_PROPERTY_TABLE(IconComposition::Group, IconGroupSnapshot, FACETRY_GROUP_PROPERTIES)
FACETRY_MEMBER_PROPERTY_TABLE(IconComposition::Layer, IconLayerSnapshot, FACETRY_LAYER_PROPERTIES)

#undef FACETRY_MEMBER_PROPERTY_TABLE
#undef FACETRY_PROPERTY_DESCRIPTOR

// Calls `body(descriptor)` for each property of member type M, in table order.
template <typename M, typename Body>
void forEachProperty(Body&& body) {
    std::apply([&](const auto&... descriptor) { (body(descriptor), ...); }, MemberProperties<M>::table());
}

} // namespace facetry::detail
