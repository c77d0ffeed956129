/*
 * Presents the specializable properties of compositions, groups, layers and layer-or-group boxes
 * to a visitor. The static form takes a list of members of one type and makes one visit per
 * property, handing over the whole list with an accessor and a copyable type. The instance form
 * puts its single member into a one-element list behind an adapter, so both forms share one
 * listing of properties. Only the instance form descends to children, and it visits a parent
 * before them.
 */
#include <FacetryModel/PropertyEnumeration.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

#include "MemberPropertyTables.h"

namespace facetry {

namespace {

// M and T are deduced from the member pointers, so getter and setter must agree on one value type.
template <typename M, typename T>
void visitProperty(IconCompositionMultiMemberPropertyVisitor& visitor, const std::vector<std::shared_ptr<M>>& members,
                   SpecializableProperty<T> (M::*getter)() const, void (M::*setter)(SpecializableProperty<T>),
                   CopyablePropertyType propertyType) {
    // The conversion to the interface for this exact M and T selects the visit to call; a value
    // type the visitor has no interface for fails to compile.
    MultiMemberPropertyVisit<M, T>& target = visitor;
    target.visit(members, PropertyAccessor<M, T>{getter, setter}, propertyType);
}

// Every property of the member type's table, in order.
template <typename M>
void visitTable(IconCompositionMultiMemberPropertyVisitor& visitor, const std::vector<std::shared_ptr<M>>& members) {
    detail::forEachProperty<M>([&](const auto& property) {
        using Value = typename std::remove_cvref_t<decltype(property)>::Value;
        // Value changes from one table entry to the next, so the interface is chosen anew for each
        // property.
        MultiMemberPropertyVisit<M, Value>& target = visitor;
        target.visit(members, property.accessor, property.copyableType);
    });
}

template <typename M>
void enumerateOwnProperties(const std::shared_ptr<M>& member, IconCompositionPropertyVisitor& visitor) {
    MultiMemberToSingleMemberVisitor adapter(visitor);
    // The braces build a one-element vector, which shares ownership of the member during the
    // enumeration.
    M::enumeratePropertiesOf({member}, adapter);
}

} // namespace

void IconComposition::enumeratePropertiesOf(const std::vector<std::shared_ptr<IconComposition>>& members,
                                            IconCompositionMultiMemberPropertyVisitor& visitor) {
    visitTable(visitor, members);
}

void IconComposition::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren) {
    enumerateOwnProperties(self(), visitor);
    if (!shouldEnumerateChildren) return;
    // Passing true carries the walk on from each group to its layers.
    for (const auto& group : groups()) group->enumerateProperties(visitor, true);
}

void IconComposition::Group::enumeratePropertiesOf(const std::vector<std::shared_ptr<Group>>& members,
                                                   IconCompositionMultiMemberPropertyVisitor& visitor) {
    visitTable(visitor, members);
}

void IconComposition::Group::enumerateProperties(IconCompositionPropertyVisitor& visitor,
                                                 bool shouldEnumerateChildren) {
    enumerateOwnProperties(self(), visitor);
    if (!shouldEnumerateChildren) return;
    for (const auto& layer : layers()) layer->enumerateProperties(visitor, shouldEnumerateChildren);
}

void IconComposition::Layer::enumeratePropertiesOf(const std::vector<std::shared_ptr<Layer>>& members,
                                                   IconCompositionMultiMemberPropertyVisitor& visitor) {
    visitTable(visitor, members);
}

// The flag is ignored, as a layer visits nothing below itself.
void IconComposition::Layer::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool) {
    enumerateOwnProperties(self(), visitor);
}

// These properties are listed by hand, not taken from a table, so a new one reaches visitors only
// when a line is added here.
void AnyLayerOrGroupBox::enumeratePropertiesOf(const std::vector<std::shared_ptr<AnyLayerOrGroupBox>>& members,
                                               IconCompositionMultiMemberPropertyVisitor& visitor) {
    using B = AnyLayerOrGroupBox;
    using P = CopyablePropertyType;
    visitProperty(visitor, members, &B::opacity, &B::setOpacity, P::opacity);
    visitProperty(visitor, members, &B::isHidden, &B::setIsHidden, P::isHidden);
    visitProperty(visitor, members, &B::position, &B::setPosition, P::position);
    visitProperty(visitor, members, &B::assetMirroring, &B::setAssetMirroring, P::assetMirroring);
}

void AnyLayerOrGroupBox::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool) {
    // shared_from_this needs the box to be owned by a shared_ptr already.
    enumerateOwnProperties(shared_from_this(), visitor);
}

} // namespace facetry
