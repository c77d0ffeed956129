#include <FacetryModel/SelectableIconMember.h>

#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>

namespace facetry {

std::shared_ptr<IconComposition::Group> SelectableIconMember::group() const {
    const auto* held = std::get_if<std::shared_ptr<IconComposition::Group>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<IconComposition::Layer> SelectableIconMember::layer() const {
    const auto* held = std::get_if<std::shared_ptr<IconComposition::Layer>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<IconComposition> SelectableIconMember::icon() const {
    const auto* held = std::get_if<std::shared_ptr<IconComposition>>(&object_);
    return held ? *held : nullptr;
}

std::shared_ptr<FacetryDocumentMember> SelectableIconMember::facetryDocumentMember() const {
    return std::visit([](const auto& object) -> std::shared_ptr<FacetryDocumentMember> { return object; }, object_);
}

const void* SelectableIconMember::id() const {
    return std::visit([](const auto& object) -> const void* { return object.get(); }, object_);
}

} // namespace facetry
