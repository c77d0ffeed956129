#pragma once

// A group's shadow: which shadow is drawn and its opacity. IconComposition
// gives it its nested name (see IconColor.h for the naming).

#include <FacetryModel/FacetryModelExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <string>

#include <DKFoundation/DKJSONCoding.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT IconShadow {
    class Kind {
    public:
        enum Case : std::uint8_t { automatic, neutral, layerColor, none };

        constexpr Kind(Case value) : value_(value) {}
        constexpr operator Case() const { return value_; }

        static const std::vector<Kind>& allCases();
        std::string_view displayName() const;  // layerColor shows "Chromatic", none "Off"
        std::string_view storedString() const; // "layer-color"

    private:
        Case value_;
    };

    Kind kind = Kind::neutral;
    double opacity = 0.5;

    IconShadow() = default;
    IconShadow(Kind kind_, double opacity_) : kind(kind_), opacity(opacity_) {}

    // Neutral at 0.5: the initial shadow of a group.
    static IconShadow initial() { return {Kind::neutral, 0.5}; }

    // {"kind": stored string, "opacity": number}, both required; an unknown kind
    // is data-corrupted.
    static IconShadow decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const IconShadow& other) const { return kind == other.kind && opacity == other.opacity; }
    size_t hashValue() const;
    // The compact JSON form.
    std::string description() const;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconShadow> {
    size_t operator()(const facetry::IconShadow& v) const noexcept { return v.hashValue(); }
};
