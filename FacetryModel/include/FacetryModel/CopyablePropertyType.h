#pragma once

// The properties the editor can name, copy and paste between members, with
// their stored names and display titles.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/SelectableIconMember.h>

namespace facetry {

class FACETRY_MODEL_EXPORT CopyablePropertyType {
public:
    enum Case : std::uint8_t {
        opacity,
        blendMode,
        fill,
        isHidden,
        position,
        assetMirroring,
        lighting,
        blurMaterial,
        shadow,
        translucency,
        specular,
        isGlass,
        imageName,
    };

    constexpr CopyablePropertyType(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::vector<CopyablePropertyType>& allCases();
    std::string_view rawValue() const;
    static std::optional<CopyablePropertyType> fromRawValue(std::string_view rawValue);
    std::string_view displayTitle() const;

    // The sets, ordered by declaration.
    static std::set<CopyablePropertyType> allCopyablePropertiesForKind(SelectableIconMember::Kind kind);
    static std::set<CopyablePropertyType> allPropertiesForKind(SelectableIconMember::Kind kind);
    static std::set<CopyablePropertyType> allCopyablePropertiesForLayersAndGroups();
    static std::set<CopyablePropertyType> allPropertiesForLayersAndGroups();

    // JSON form: the stored name; any other string is data-corrupted.
    static CopyablePropertyType decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

private:
    Case value_;
};

} // namespace facetry

template <>
struct std::hash<facetry::CopyablePropertyType> {
    size_t operator()(facetry::CopyablePropertyType v) const noexcept { return std::hash<int>()(static_cast<int>(v)); }
};
