#pragma once

// The six looks in which a platform draws an icon: light and dark variants of
// the coloured, tinted and clear renditions, each drawn from one appearance.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <FacetryModel/SpecializationAxes.h>

namespace facetry {

class FACETRY_MODEL_EXPORT Rendition {
public:
    enum Case : std::uint8_t { lightColor, darkColor, lightTint, darkTint, lightClear, darkClear };

    constexpr Rendition(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    Rendition id() const { return *this; }
    int displayOrder() const { return value_; }

    static const std::vector<Rendition>& allCases();
    // For menus: the colour pair, then the clear pair, then the tinted pair.
    static const std::vector<std::vector<Rendition>>& displayGrouped();

    static std::optional<Rendition> fromRawValue(std::string_view rawValue);

    // JSON form: the stored name; any other string is data-corrupted.
    static Rendition decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    std::string_view rawValue() const;
    std::string_view fileNameComponent() const;
    std::string_view displayName() const;
    Appearance sourceAppearance() const;
    bool isTintedOrClear() const { return value_ >= lightTint; }

    bool isLight() const { return value_ % 2 == 0; }
    // Replaces the rendition by its light or dark partner.
    void setIsLight(bool light);

    // Exact match on the file-name component, then the alias "Light".
    static std::optional<Rendition> rendition(std::string_view fileNameComponent);
    // Throws "Unknown rendition name: ..." when nothing matches.
    static Rendition requiredRendition(std::string_view fileNameComponent);

private:
    Case value_;
};

} // namespace facetry

template <>
struct std::hash<facetry::Rendition> {
    size_t operator()(facetry::Rendition v) const noexcept { return std::hash<int>()(v.displayOrder()); }
};
