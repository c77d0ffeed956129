#pragma once

// How a layer or a group is composited onto what lies beneath it.
// IconComposition gives it its nested name (see IconColor.h for the naming).

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace facetry {

class FACETRY_MODEL_EXPORT IconBlendMode {
public:
    enum Case : std::uint8_t {
        normal,
        plusLighter,
        plusDarker,
        overlay,
        multiply,
        softLight,
        hardLight,
        darken,
        lighten,
        screen,
    };

    constexpr IconBlendMode(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::vector<IconBlendMode>& allCases();
    // The cases as menus show them: normal; the darkening modes; the lightening
    // modes; the contrast modes.
    static const std::vector<std::vector<IconBlendMode>>& displayOrderedGroups();

    std::string_view name() const;          // "Plus Lighter"
    std::string_view codableString() const; // "plus-lighter"
    // Exact match; anything else throws "A BlendMode must be one of ...".
    static IconBlendMode fromCodableString(std::string_view text);

    // JSON form and single-string form: the codable string.
    std::string encodedString() const { return std::string(codableString()); }
    static IconBlendMode fromEncodedString(const std::string& text) { return fromCodableString(text); }

private:
    Case value_;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconBlendMode> {
    size_t operator()(facetry::IconBlendMode v) const noexcept { return std::hash<int>()(static_cast<int>(v)); }
};
