#include <FacetryModel/CopyablePropertyType.h>

#include "../support/NameChoices.h"

namespace facetry {

namespace {
struct Entry {
    std::string_view rawValue;
    std::string_view displayTitle;
};
constexpr Entry entries[] = {
    {"opacity", "Opacity"},  {"blend-mode", "Blend Mode"},         {"fill", "Fill"},         {"is-hidden", "Visible"},
    {"position", "Layout"},  {"asset-mirroring", "Mirror Assets"}, {"lighting", "Mode"},     {"blur-material", "Blur"},
    {"shadow", "Shadow"},    {"translucency", "Translucency"},     {"specular", "Specular"}, {"is-glass", "Effects"},
    {"image-name", "Image"},
};
using P = CopyablePropertyType;
} // namespace

const std::vector<CopyablePropertyType>& CopyablePropertyType::allCases() {
    static const std::vector<CopyablePropertyType> cases = {
        opacity,      blendMode, fill,         isHidden, position, assetMirroring, lighting,
        blurMaterial, shadow,    translucency, specular, isGlass,  imageName,
    };
    return cases;
}

std::string_view CopyablePropertyType::rawValue() const { return entries[value_].rawValue; }
std::string_view CopyablePropertyType::displayTitle() const { return entries[value_].displayTitle; }

std::optional<CopyablePropertyType> CopyablePropertyType::fromRawValue(std::string_view rawValue) {
    return detail::caseWithRawValue<CopyablePropertyType>(rawValue);
}

std::set<CopyablePropertyType> CopyablePropertyType::allCopyablePropertiesForKind(SelectableIconMember::Kind kind) {
    switch (kind) {
    case SelectableIconMember::Kind::group:
        return {P::opacity,  P::blendMode,    P::fill,   P::isHidden,     P::assetMirroring,
                P::lighting, P::blurMaterial, P::shadow, P::translucency, P::specular};
    case SelectableIconMember::Kind::layer:
        return {P::opacity, P::blendMode, P::fill, P::isHidden, P::assetMirroring, P::isGlass};
    case SelectableIconMember::Kind::icon: return {P::fill};
    }
    return {};
}

std::set<CopyablePropertyType> CopyablePropertyType::allPropertiesForKind(SelectableIconMember::Kind kind) {
    auto properties = allCopyablePropertiesForKind(kind);
    switch (kind) {
    case SelectableIconMember::Kind::group: properties.insert(P::position); break;
    case SelectableIconMember::Kind::layer: properties.insert({P::imageName, P::position}); break;
    case SelectableIconMember::Kind::icon: break;
    }
    return properties;
}

std::set<CopyablePropertyType> CopyablePropertyType::allCopyablePropertiesForLayersAndGroups() {
    return {P::opacity, P::isHidden, P::assetMirroring};
}

std::set<CopyablePropertyType> CopyablePropertyType::allPropertiesForLayersAndGroups() {
    return {P::opacity, P::isHidden, P::position, P::assetMirroring};
}

CopyablePropertyType CopyablePropertyType::decode(const dk::Decoder& decoder) {
    return detail::decodeStoredName<CopyablePropertyType>(decoder, "CopyablePropertyType");
}

void CopyablePropertyType::encode(dk::Encoder& encoder) const { encoder.encode(std::string(rawValue())); }

} // namespace facetry
