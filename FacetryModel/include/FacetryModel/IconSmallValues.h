#pragma once

// Small setting values of groups and layers: asset mirroring, blur material,
// translucency and lighting. Namespace-level types that IconComposition gives
// their nested names (see IconColor.h for the naming).

#include <FacetryModel/FacetryModelExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKJSONCoding.h>

namespace facetry {

// Whether an image may be mirrored for right-to-left languages; none inherits
// from the enclosing member.
struct FACETRY_MODEL_EXPORT IconAssetMirroring {
    std::optional<bool> mirrorable;

    bool effectiveIsMirrorable(bool inheritedValue) const { return mirrorable.value_or(inheritedValue); }

    // {"mirrorable": bool}, or {} for none; reading takes a missing key or null as none.
    static IconAssetMirroring decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const IconAssetMirroring&) const = default;
    size_t hashValue() const;
    // The compact JSON form.
    std::string description() const;
};

// The blur of a group's glass material. The strength the user chose is kept
// while the blur is off, but only an enabled blur writes it.
struct FACETRY_MODEL_EXPORT IconBlurMaterial {
    bool enabled = false;
    double explicitStrength = 0.5;

    IconBlurMaterial() = default;
    IconBlurMaterial(bool enabled_, double strength) : enabled(enabled_), explicitStrength(strength) {}
    // A bare number means an enabled blur of that strength.
    static IconBlurMaterial fromFloatLiteral(double strength) { return {true, strength}; }

    static IconBlurMaterial initial() { return {false, 0.5}; }
    static IconBlurMaterial zero() { return {false, 0.0}; }

    double effectiveStrength() const { return enabled ? explicitStrength : 0.0; }

    // The number when enabled, null when not; null reads as disabled with 0.5.
    static IconBlurMaterial decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const IconBlurMaterial& other) const {
        return enabled == other.enabled && explicitStrength == other.explicitStrength;
    }
    size_t hashValue() const;
    // The compact JSON form.
    std::string description() const;
};

struct FACETRY_MODEL_EXPORT IconTranslucency {
    bool enabled = true;
    double value = 0.5;

    IconTranslucency() = default;
    IconTranslucency(bool enabled_, double value_) : enabled(enabled_), value(value_) {}

    static IconTranslucency initial() { return {true, 0.5}; }

    // {"enabled": bool, "value": number}, both required.
    static IconTranslucency decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    bool operator==(const IconTranslucency& other) const { return enabled == other.enabled && value == other.value; }
    size_t hashValue() const;
    // The compact JSON form.
    std::string description() const;
};

// Whether a group is lit on its own or together with the others.
class FACETRY_MODEL_EXPORT IconLighting {
public:
    enum Case : std::uint8_t { individual, combined };

    constexpr IconLighting(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::vector<IconLighting>& allCases();
    std::string_view displayName() const;
    std::string_view codableString() const;
    // Exact match; anything else throws "A Lighting must be one of “individual” or “combined”."
    static IconLighting fromCodableString(std::string_view text);

    // JSON form and single-string form: the codable string.
    std::string encodedString() const { return std::string(codableString()); }
    static IconLighting fromEncodedString(const std::string& text) { return fromCodableString(text); }

private:
    Case value_;
};

namespace detail {
// The error of a string-coded enumeration that reads an unknown name:
// "A <typeName> must be one of “a”, “b” or “c”." (the rejected text is not repeated).
FACETRY_MODEL_EXPORT DKError stringCodedEnumerationError(std::string_view typeName,
                                                         const std::vector<std::string_view>& codableStrings);
} // namespace detail

} // namespace facetry

template <>
struct std::hash<facetry::IconAssetMirroring> {
    size_t operator()(const facetry::IconAssetMirroring& v) const noexcept { return v.hashValue(); }
};
template <>
struct std::hash<facetry::IconBlurMaterial> {
    size_t operator()(const facetry::IconBlurMaterial& v) const noexcept { return v.hashValue(); }
};
template <>
struct std::hash<facetry::IconTranslucency> {
    size_t operator()(const facetry::IconTranslucency& v) const noexcept { return v.hashValue(); }
};
template <>
struct std::hash<facetry::IconLighting> {
    size_t operator()(facetry::IconLighting v) const noexcept { return std::hash<int>()(static_cast<int>(v)); }
};
