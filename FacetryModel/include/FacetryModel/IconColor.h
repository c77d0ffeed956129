#pragma once

// The one colour value of the composition model: a colour space and its
// components, stored exactly as given and converted on demand.
//
// Naming: the composition's value types live at namespace level with an "Icon"
// prefix (IconColor, IconFill, IconBlendMode, ...) so that they can be used
// without the composition's header; IconComposition.h gives them their nested
// names (`using Color = IconColor;` inside class IconComposition).
//
// Text form (document manifest, recent colours): "<space>:<c1>,<c2>,..." with
// each component written "%0.5f". "named:<system colour>" is accepted when
// reading and gives the colour that name has in the light appearance.

#include <FacetryModel/FacetryModelExport.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/SpecializationAxes.h>
#include <GXGraphics/DKColor.h>
#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry {

class FACETRY_MODEL_EXPORT IconColor {
public:
    // The case of a colour; the ordinal is the index that hashing feeds.
    enum class Kind : std::uint8_t { extendedSRGB = 0, sRGB = 1, gray = 2, displayP3 = 3, extendedGray = 4 };

    struct RGBAComponents : dk::WithDerivedCopiable<RGBAComponents> {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;

        RGBAComponents() = default;
        RGBAComponents(double red_, double green_, double blue_, double alpha_)
            : red(red_), green(green_), blue(blue_), alpha(alpha_) {}

        double r() const { return red; }
        double g() const { return green; }
        double b() const { return blue; }
        double a() const { return alpha; }
        double& r() { return red; }
        double& g() { return green; }
        double& b() { return blue; }
        double& a() { return alpha; }
        std::array<GXFloat, 4> components() const { return {red, green, blue, alpha}; }

        // Floating-point equality: 0 equals -0, a NaN component equals nothing.
        bool operator==(const RGBAComponents& other) const {
            return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
        }
        size_t hashValue() const;
    };

    struct GrayComponents : dk::WithDerivedCopiable<GrayComponents> {
        double white = 0;
        double alpha = 0;

        GrayComponents() = default;
        GrayComponents(double white_, double alpha_) : white(white_), alpha(alpha_) {}

        double w() const { return white; }
        double a() const { return alpha; }
        double& w() { return white; }
        double& a() { return alpha; }
        std::array<GXFloat, 2> components() const { return {white, alpha}; }

        bool operator==(const GrayComponents& other) const { return white == other.white && alpha == other.alpha; }
        size_t hashValue() const;
    };

    // Hue in degrees, saturation and lightness, with the alpha carried along.
    struct HSLComponents {
        double hue = 0;
        double saturation = 0;
        double lightness = 0;
        double alpha = 1;
        bool operator==(const HSLComponents&) const = default;
    };

    class SystemColorName;

    // Making a colour.
    static IconColor sRGB(double red, double green, double blue, double alpha);
    static IconColor extendedSRGB(double red, double green, double blue, double alpha);
    static IconColor displayP3(double red, double green, double blue, double alpha);
    static IconColor gray(double white, double alpha);
    static IconColor extendedGray(double white, double alpha);
    // The RGB kinds with RGBA components, the gray kinds with gray components;
    // another pairing is a programming error.
    static IconColor make(Kind kind, RGBAComponents components);
    static IconColor make(Kind kind, GrayComponents components);

    // A graphics colour as the case it matches: the five shared spaces map to
    // their own case; another gray space becomes extendedGray, any other space
    // displayP3; none when no match gives usable components.
    static std::optional<IconColor> fromGXColor(const GXColor& color);

    // A desktop colour as it draws in the light appearance, converted as a
    // graphics colour is; none when that conversion gives none.
    static std::optional<IconColor> fromResolvingInLightAppearance(const DKColor& color);

    // Reads the text form; throws the reading errors of the text form.
    static IconColor fromStringRepresentation(std::string_view text);

    // Constants.
    static const IconColor& white(); // extendedGray (1, 1)
    static const IconColor& black(); // extendedGray (0, 1)
    static const IconColor& clear(); // extendedGray (0, 0)

    // The standard hues of the light scheme, fixed at first use.
    static const IconColor& systemRed();
    static const IconColor& systemGreen();
    static const IconColor& systemBlue();
    static const IconColor& systemOrange();
    static const IconColor& systemYellow();
    static const IconColor& systemBrown();
    static const IconColor& systemPink();
    static const IconColor& systemPurple();
    static const IconColor& systemGray();
    static const IconColor& systemTeal();
    static const IconColor& systemIndigo();
    static const IconColor& systemMint();
    static const IconColor& systemCyan();

    Kind kind() const { return kind_; }
    bool isRGB() const { return kind_ != Kind::gray && kind_ != Kind::extendedGray; }
    // The stored components: RGBA for the three RGB kinds, gray for the two gray kinds.
    std::optional<RGBAComponents> storedRGBAComponents() const;
    std::optional<GrayComponents> storedGrayComponents() const;

    // The graphics colour in the case's shared space.
    GXColor gxColor() const;
    // The desktop's colour object: the graphics colour, fixed in every appearance.
    DKColor dkColor() const { return DKColor(gxColor()); }
    // The components in an RGB space (another model is a programming error):
    // stored components unchanged when the space is the colour's own shared
    // space, matched components otherwise.
    RGBAComponents rgbaComponents(const GXColorSpace& space) const;
    // The same for a monochrome space.
    GrayComponents grayComponents(const GXColorSpace& space) const;
    // Always matched to the shared Display P3 space.
    RGBAComponents displayP3Components() const;

    std::string stringRepresentation() const;

    // JSON form: one string, the text form.
    std::string encodedString() const { return stringRepresentation(); }
    static IconColor fromEncodedString(const std::string& text) { return fromStringRepresentation(text); }

    // Arithmetic (all return new colours).
    // (max + min) / 2 of the Display P3 components; unweighted, unclamped.
    double luminance() const;
    // The HSL lightness, which is that same mean; alpha plays no part.
    double lightness() const { return luminance(); }
    // The fourth component of an RGB colour, the second of a gray one.
    double alpha() const { return isRGB() ? components_[3] : components_[1]; }
    // The same case and components with the alpha replaced.
    IconColor withAlpha(double alpha) const;
    // (1 - fraction) x self + fraction x other, in a space chosen from both cases.
    IconColor mix(const IconColor& other, double fraction) const;
    IconColor hueRotated(double degrees) const;
    IconColor saturationMultiplied(double factor) const;
    IconColor lightnessMultiplied(double factor) const;
    IconColor percentageCloserToWhite(double fraction) const;
    static HSLComponents hslComponents(double red, double green, double blue, double alpha = 1);

    // Same case and equal stored components (floating-point equality).
    bool operator==(const IconColor& other) const;
    size_t hashValue() const;

    std::string description() const { return stringRepresentation(); }

private:
    IconColor(Kind kind, std::array<double, 4> components) : kind_(kind), components_(components) {}

    Kind kind_;
    // red, green, blue, alpha; or white, alpha, unused, unused.
    std::array<double, 4> components_;
};

// A system hue whose concrete colour depends on the appearance.
class FACETRY_MODEL_EXPORT IconColor::SystemColorName {
public:
    enum Case : std::uint8_t {
        systemRed,
        systemGreen,
        systemBlue,
        systemOrange,
        systemYellow,
        systemBrown,
        systemPink,
        systemPurple,
        systemGray,
        systemTeal,
        systemIndigo,
        systemMint,
        systemCyan,
    };

    constexpr SystemColorName(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::vector<SystemColorName>& allCases();

    std::string_view displayName() const;          // "System Red"
    std::string_view catalogName() const;          // "systemRedColor"
    std::string_view stringRepresentation() const; // "system-red"
    std::string_view caseName() const;             // "systemRed", the JSON key
    // Throws "Unknown color name: <text>".
    static SystemColorName fromStringRepresentation(std::string_view text);

    // The concrete colour of the desktop's system colour of the catalog name:
    // base and light give the light colour, dark and tinted the dark one.
    GXColor resolve(Appearance appearance) const;

    // The desktop colours that stand for the name: the toolkit's standard hue
    // of the case ("red") and the desktop's system colour of its catalog name.
    DKColor standardHue() const;
    DKColor systemColor() const;
    // The name a desktop colour stands for: the first case, in case order,
    // whose standard hue or system colour equals it by the desktop's own colour
    // equality. No components are compared, so a fixed colour, even one drawing
    // exactly as a hue, names none.
    static std::optional<SystemColorName> fromDKColor(const DKColor& color);

    // JSON form: {"<caseName>": {}}. Reading ignores unknown keys and needs
    // exactly one known one.
    static SystemColorName decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

private:
    Case value_;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconColor> {
    size_t operator()(const facetry::IconColor& color) const noexcept { return color.hashValue(); }
};
template <>
struct std::hash<facetry::IconColor::RGBAComponents> {
    size_t operator()(const facetry::IconColor::RGBAComponents& c) const noexcept { return c.hashValue(); }
};
template <>
struct std::hash<facetry::IconColor::GrayComponents> {
    size_t operator()(const facetry::IconColor::GrayComponents& c) const noexcept { return c.hashValue(); }
};
template <>
struct std::hash<facetry::IconColor::SystemColorName> {
    size_t operator()(facetry::IconColor::SystemColorName name) const noexcept {
        return std::hash<int>()(static_cast<int>(name));
    }
};
