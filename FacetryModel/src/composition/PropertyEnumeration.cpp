#include <FacetryModel/PropertyEnumeration.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

namespace {

template <typename M, typename T>
void visitProperty(IconCompositionMultiMemberPropertyVisitor& visitor, const std::vector<std::shared_ptr<M>>& members,
                   SpecializableProperty<T> (M::*getter)() const, void (M::*setter)(SpecializableProperty<T>),
                   CopyablePropertyType propertyType) {
    MultiMemberPropertyVisit<M, T>& target = visitor;
    target.visit(members, PropertyAccessor<M, T>{getter, setter}, propertyType);
}

template <typename M>
void enumerateOwnProperties(const std::shared_ptr<M>& member, IconCompositionPropertyVisitor& visitor) {
    MultiMemberToSingleMemberVisitor adapter(visitor);
    M::enumeratePropertiesOf({member}, adapter);
}

} // namespace

void IconComposition::enumeratePropertiesOf(const std::vector<std::shared_ptr<IconComposition>>& members,
                                            IconCompositionMultiMemberPropertyVisitor& visitor) {
    visitProperty(visitor, members, &IconComposition::fill, &IconComposition::setFill, CopyablePropertyType::fill);
}

void IconComposition::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren) {
    enumerateOwnProperties(self(), visitor);
    if (!shouldEnumerateChildren) return;
    for (const auto& group : groups()) group->enumerateProperties(visitor, true);
}

void IconComposition::Group::enumeratePropertiesOf(const std::vector<std::shared_ptr<Group>>& members,
                                                   IconCompositionMultiMemberPropertyVisitor& visitor) {
    using G = Group;
    using P = CopyablePropertyType;
    visitProperty(visitor, members, &G::isHidden, &G::setIsHidden, P::isHidden);
    visitProperty(visitor, members, &G::lighting, &G::setLighting, P::lighting);
    visitProperty(visitor, members, &G::assetMirroring, &G::setAssetMirroring, P::assetMirroring);
    visitProperty(visitor, members, &G::blendMode, &G::setBlendMode, P::blendMode);
    visitProperty(visitor, members, &G::blurMaterial, &G::setBlurMaterial, P::blurMaterial);
    visitProperty(visitor, members, &G::shadow, &G::setShadow, P::shadow);
    visitProperty(visitor, members, &G::translucency, &G::setTranslucency, P::translucency);
    visitProperty(visitor, members, &G::specular, &G::setSpecular, P::specular);
    visitProperty(visitor, members, &G::opacity, &G::setOpacity, P::opacity);
    visitProperty(visitor, members, &G::position, &G::setPosition, P::position);
}

void IconComposition::Group::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool shouldEnumerateChildren) {
    enumerateOwnProperties(self(), visitor);
    if (!shouldEnumerateChildren) return;
    for (const auto& layer : layers()) layer->enumerateProperties(visitor, shouldEnumerateChildren);
}

void IconComposition::Layer::enumeratePropertiesOf(const std::vector<std::shared_ptr<Layer>>& members,
                                                   IconCompositionMultiMemberPropertyVisitor& visitor) {
    using L = Layer;
    using P = CopyablePropertyType;
    visitProperty(visitor, members, &L::imageName, &L::setImageName, P::imageName);
    visitProperty(visitor, members, &L::position, &L::setPosition, P::position);
    visitProperty(visitor, members, &L::fill, &L::setFill, P::fill);
    visitProperty(visitor, members, &L::opacity, &L::setOpacity, P::opacity);
    visitProperty(visitor, members, &L::blendMode, &L::setBlendMode, P::blendMode);
    visitProperty(visitor, members, &L::isGlass, &L::setIsGlass, P::isGlass);
    visitProperty(visitor, members, &L::assetMirroring, &L::setAssetMirroring, P::assetMirroring);
    visitProperty(visitor, members, &L::isHidden, &L::setIsHidden, P::isHidden);
}

void IconComposition::Layer::enumerateProperties(IconCompositionPropertyVisitor& visitor, bool) {
    enumerateOwnProperties(self(), visitor);
}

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
    enumerateOwnProperties(shared_from_this(), visitor);
}

} // namespace facetry
