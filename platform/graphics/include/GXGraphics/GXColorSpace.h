#pragma once

// Colour spaces: shared, immutable, compared by value.
//
// A GXColorSpace is a cheap handle (copies share one description). The named
// spaces are made once per process; spaces read from an image's embedded ICC
// profile carry that profile. Two spaces are equal when they are the same named
// space, carry byte-identical profiles, or are pattern spaces over equal bases.

#include <GXGraphics/GXGraphicsExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class GXColorSpaceModel {
    unknown,
    monochrome,
    rgb,
    cmyk,
    lab,
    pattern,
};

// The standard names by which named spaces are made (GXColorSpace::withName).
struct GX_GRAPHICS_EXPORT GXColorSpaceName {
    static constexpr std::string_view sRGB = "sRGB";
    static constexpr std::string_view displayP3 = "Display P3";
    // sRGB primaries and transfer, extended by sign beyond 0...1; never clamped.
    static constexpr std::string_view extendedSRGB = "Extended sRGB";
    // sRGB primaries with a linear transfer, never clamped.
    static constexpr std::string_view extendedLinearSRGB = "Extended Linear sRGB";
    // Grey with a pure 2.2 power curve, D65 white.
    static constexpr std::string_view genericGrayGamma2_2 = "Generic Gray Gamma 2.2";
    // The same 2.2 curve, extended by sign beyond 0...1; never clamped.
    static constexpr std::string_view extendedGray = "Extended Gray";
    // Grey with a linear transfer (coverage, masks), clamped to 0...1.
    static constexpr std::string_view linearGray = "Linear Gray";
    // Device spaces are not colour managed; they are read as sRGB values
    // (device grey with the sRGB transfer) when a conversion needs them.
    static constexpr std::string_view deviceGray = "Device Gray";
    static constexpr std::string_view deviceRGB = "Device RGB";
};

class GX_GRAPHICS_EXPORT GXColorSpace {
public:
    // The named spaces; each returns the one shared instance.
    static GXColorSpace sRGB();
    static GXColorSpace displayP3();
    static GXColorSpace extendedSRGB();
    static GXColorSpace extendedLinearSRGB();
    static GXColorSpace genericGrayGamma2_2();
    static GXColorSpace extendedGray();
    static GXColorSpace linearGray();
    static GXColorSpace deviceGray();
    static GXColorSpace deviceRGB();

    // A named space by one of the GXColorSpaceName strings; none for any other.
    static std::optional<GXColorSpace> withName(std::string_view name);

    // A space described by an ICC profile (as embedded in PNG, JPEG or HEIC
    // files). None when the bytes are not a profile this system can use as an
    // image's colour space (unreadable, or a device link, abstract or named-colour class).
    static std::optional<GXColorSpace> withICCData(std::span<const uint8_t> profile);

    // A pattern space, optionally with the space of an uncoloured pattern's colour.
    static GXColorSpace pattern(std::optional<GXColorSpace> base = std::nullopt);

    GXColorSpaceModel model() const;
    // Colour components, without alpha (0 for a pattern space).
    size_t numberOfComponents() const;
    // The standard name of a named space; for a profile space, the profile's
    // description when it has one; none for a pattern space.
    std::optional<std::string> name() const;
    // True for the named spaces; false for profile and pattern spaces.
    bool isNamed() const;
    // The ICC profile describing this space: the embedded bytes of a profile
    // space, a profile generated once for named spaces (device spaces included,
    // described as sRGB); none for a pattern space.
    std::optional<std::vector<uint8_t>> iccData() const;
    // An RGB space whose gamut reaches clearly beyond sRGB (Display P3, the
    // extended spaces, wide-gamut profiles).
    bool isWideGamut() const;
    // Whether components outside 0...1 are meaningful and kept by conversions.
    bool supportsExtendedRange() const;
    // The base of a pattern space.
    std::optional<GXColorSpace> baseColorSpace() const;

    friend bool operator==(const GXColorSpace& a, const GXColorSpace& b);
    size_t hashValue() const;

    struct Description;
    const Description& description() const { return *description_; }

private:
    explicit GXColorSpace(std::shared_ptr<const Description> description) : description_(std::move(description)) {}
    std::shared_ptr<const Description> description_;
};

template <>
struct std::hash<GXColorSpace> {
    size_t operator()(const GXColorSpace& space) const noexcept { return space.hashValue(); }
};
