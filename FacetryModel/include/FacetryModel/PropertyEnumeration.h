#pragma once

// Uniform access to every specialisable property of the model: each type hands
// a visitor, property by property in a fixed order, a writable accessor of the
// property, the property's copyable type and (for single members) its value.
//
// A visitor overrides one visit per (member type, value type) pair that the
// model enumerates; GenericIconCompositionPropertyVisitor routes them all to one
// template so a visitor can treat every property alike.

#include <FacetryModel/FacetryModelExport.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <FacetryModel/AnyLayerOrGroupBox.h>
#include <FacetryModel/CopyablePropertyType.h>
#include <FacetryModel/IconComposition.h>

namespace facetry {

// A writable accessor of one property on members of type M; writes go through
// the member's setter.
template <typename M, typename T>
struct PropertyAccessor {
    using Member = M;
    using Value = T;

    SpecializableProperty<T> (M::*getter)() const;
    void (M::*setter)(SpecializableProperty<T>);

    SpecializableProperty<T> read(const M& member) const { return (member.*getter)(); }
    void write(M& member, SpecializableProperty<T> value) const { (member.*setter)(std::move(value)); }
    MemberLense<SpecializableProperty<T>> lense(std::shared_ptr<M> member) const {
        return MemberLense<SpecializableProperty<T>>(std::move(member), getter, setter);
    }
};

// Every (member type, value type) pair that is enumerated.
#define FACETRY_ENUMERATED_PROPERTY_TYPES(X)            \
    X(IconComposition, IconFill)                        \
    X(IconComposition::Group, bool)                     \
    X(IconComposition::Group, IconLighting)             \
    X(IconComposition::Group, IconAssetMirroring)       \
    X(IconComposition::Group, IconBlendMode)            \
    X(IconComposition::Group, IconBlurMaterial)         \
    X(IconComposition::Group, IconShadow)               \
    X(IconComposition::Group, IconTranslucency)         \
    X(IconComposition::Group, double)                   \
    X(IconComposition::Group, IconPosition)             \
    X(IconComposition::Layer, std::optional<AssetName>) \
    X(IconComposition::Layer, IconPosition)             \
    X(IconComposition::Layer, IconFill)                 \
    X(IconComposition::Layer, double)                   \
    X(IconComposition::Layer, IconBlendMode)            \
    X(IconComposition::Layer, bool)                     \
    X(IconComposition::Layer, IconAssetMirroring)       \
    X(AnyLayerOrGroupBox, double)                       \
    X(AnyLayerOrGroupBox, bool)                         \
    X(AnyLayerOrGroupBox, IconPosition)                 \
    X(AnyLayerOrGroupBox, IconAssetMirroring)

template <typename M, typename T>
class SingleMemberPropertyVisit {
public:
    virtual ~SingleMemberPropertyVisit() = default;
    virtual void visit(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,
                       const PropertyAccessor<M, T>& accessor, CopyablePropertyType propertyType) = 0;
};

template <typename M, typename T>
class MultiMemberPropertyVisit {
public:
    virtual ~MultiMemberPropertyVisit() = default;
    virtual void visit(const std::vector<std::shared_ptr<M>>& members, const PropertyAccessor<M, T>& accessor,
                       CopyablePropertyType propertyType) = 0;
};

class FACETRY_MODEL_EXPORT PropertyVisitorRoot {
public:
    virtual ~PropertyVisitorRoot() = default;
};

#define FACETRY_SINGLE_VISIT_BASE(M, T) \
public                                  \
    SingleMemberPropertyVisit<M, T>,
#define FACETRY_SINGLE_VISIT_USING(M, T) using SingleMemberPropertyVisit<M, T>::visit;
#define FACETRY_MULTI_VISIT_BASE(M, T) \
public                                 \
    MultiMemberPropertyVisit<M, T>,
#define FACETRY_MULTI_VISIT_USING(M, T) using MultiMemberPropertyVisit<M, T>::visit;

// Visits one property of one member.
class FACETRY_MODEL_EXPORT IconCompositionPropertyVisitor
    : FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_SINGLE_VISIT_BASE) public PropertyVisitorRoot {
public:
    FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_SINGLE_VISIT_USING)
};

// Visits one property across several members of one type.
class FACETRY_MODEL_EXPORT IconCompositionMultiMemberPropertyVisitor
    : FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_MULTI_VISIT_BASE) public PropertyVisitorRoot {
public:
    FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_MULTI_VISIT_USING)
};

#undef FACETRY_SINGLE_VISIT_BASE
#undef FACETRY_SINGLE_VISIT_USING
#undef FACETRY_MULTI_VISIT_BASE
#undef FACETRY_MULTI_VISIT_USING

// Routes every visit to Derived::visitProperty(member, value, accessor, type),
// a template over the member and value types.
template <typename Derived>
class GenericIconCompositionPropertyVisitor : public IconCompositionPropertyVisitor {
public:
#define FACETRY_GENERIC_VISIT(M, T)                                                                  \
    void visit(const std::shared_ptr<M>& member, const SpecializableProperty<T>& value,              \
               const PropertyAccessor<M, T>& accessor, CopyablePropertyType propertyType) override { \
        static_cast<Derived&>(*this).visitProperty(member, value, accessor, propertyType);           \
    }
    FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_GENERIC_VISIT)
#undef FACETRY_GENERIC_VISIT
};

// The same for multi-member visitors: Derived::visitProperty(members, accessor, type).
template <typename Derived>
class GenericIconCompositionMultiMemberPropertyVisitor : public IconCompositionMultiMemberPropertyVisitor {
public:
#define FACETRY_GENERIC_MULTI_VISIT(M, T)                                                              \
    void visit(const std::vector<std::shared_ptr<M>>& members, const PropertyAccessor<M, T>& accessor, \
               CopyablePropertyType propertyType) override {                                           \
        static_cast<Derived&>(*this).visitProperty(members, accessor, propertyType);                   \
    }
    FACETRY_ENUMERATED_PROPERTY_TYPES(FACETRY_GENERIC_MULTI_VISIT)
#undef FACETRY_GENERIC_MULTI_VISIT
};

// Turns each multi-member visit into a single-member visit of the first member
// with its current value; an empty list visits nothing.
class FACETRY_MODEL_EXPORT MultiMemberToSingleMemberVisitor
    : public GenericIconCompositionMultiMemberPropertyVisitor<MultiMemberToSingleMemberVisitor> {
public:
    explicit MultiMemberToSingleMemberVisitor(IconCompositionPropertyVisitor& visitor) : visitor(visitor) {}

    template <typename M, typename T>
    void visitProperty(const std::vector<std::shared_ptr<M>>& members, const PropertyAccessor<M, T>& accessor,
                       CopyablePropertyType propertyType) {
        if (members.empty()) return;
        const auto& first = members.front();
        SingleMemberPropertyVisit<M, T>& target = visitor;
        target.visit(first, accessor.read(*first), accessor, propertyType);
    }

    IconCompositionPropertyVisitor& visitor;
};

} // namespace facetry
