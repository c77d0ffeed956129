#pragma once

// The render model: what an icon is made of, as plain values. A background fill
// on the icon's plate, then layers back to front, each a list of elements (SVG
// documents or bitmaps placed in canvas points) with an optional glass material.

#include <Lumaform/LumaformExport.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <DKFoundation/DKBase.h>
#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
#include <Scalvex/SCXBase.h>

namespace lmf {

// Which appearance a member's values were authored for: 0 when they are its light
// look, from which the renderer derives the other appearances by itself; 1 for
// dark, 2 for tinted.
class LUMAFORM_EXPORT Appearance {
public:
    explicit constexpr Appearance(int rawValue = 0) : rawValue_(rawValue) {}
    constexpr int rawValue() const { return rawValue_; }
    // True for 0: the values are the light look, adapted by the renderer.
    constexpr bool adaptsAutomatically() const { return rawValue_ == 0; }
    constexpr bool operator==(const Appearance&) const = default;

private:
    int rawValue_;
};

// A colour of the render model; colours in any space are converted to Display P3
// when drawn.
class LUMAFORM_EXPORT IconColor {
public:
    explicit IconColor(GXColor color) : color_(std::move(color)) {}
    static IconColor clear() { return IconColor(GXColor::clear()); }
    const GXColor& color() const { return color_; }
    bool operator==(const IconColor& other) const { return color_ == other.color_; }

private:
    GXColor color_;
};

class LUMAFORM_EXPORT Icon {
public:
    // Where a gradient runs, in unit coordinates of the filled box: (0, 0) the
    // top-left corner, (1, 1) the bottom-right one.
    struct GradientPlacement {
        GXPoint start;
        GXPoint end;
        bool operator==(const GradientPlacement&) const = default;
    };

    struct Fill {
        enum class Kind : std::uint8_t {
            solid,
            gradient,
            automaticGradient,
            systemLightChicletGradient,
            systemDarkChicletGradient,
        };

        Kind kind = Kind::solid;
        // solid: the colour; gradient: start and end; automatic gradient: the colour.
        std::vector<IconColor> colors;
        std::optional<GradientPlacement> placement;

        static Fill solid(IconColor color) { return {Kind::solid, {std::move(color)}, std::nullopt}; }
        static Fill gradient(IconColor start, IconColor end, std::optional<GradientPlacement> placement) {
            return {Kind::gradient, {std::move(start), std::move(end)}, placement};
        }
        static Fill automaticGradient(IconColor of, std::optional<GradientPlacement> placement) {
            return {Kind::automaticGradient, {std::move(of)}, placement};
        }
        static Fill systemLightChicletGradient() { return {Kind::systemLightChicletGradient, {}, std::nullopt}; }
        static Fill systemDarkChicletGradient() { return {Kind::systemDarkChicletGradient, {}, std::nullopt}; }

        bool operator==(const Fill&) const = default;
    };

    enum class BlendMode : std::uint8_t {
        normal,
        multiply,
        darken,
        plusDarker,
        lighten,
        screen,
        plusLighter,
        overlay,
        softLight,
        hardLight,
    };

    struct GlassMaterial {
        enum class ShadowStyle : std::uint8_t { automatic, neutral, vibrant, none };

        bool hasSpecular = true;
        ShadowStyle shadowStyle = ShadowStyle::automatic;
        double shadowOpacity = 0.5;
        // 0 opaque ... 1 nearly clear.
        double translucency = 0;
        // 0 leaves the backdrop sharp.
        double blurStrength = 0;

        bool operator==(const GlassMaterial&) const = default;
    };

    struct Element {
        // An SVG document drawn into the bounds, or a bitmap stretched over them.
        struct Contents {
            std::variant<DKRef<SCXDocumentRef>, GXImage> value;

            static Contents svg(DKRef<SCXDocumentRef> document) { return {std::move(document)}; }
            static Contents image(GXImage image) { return {std::move(image)}; }
            SCXDocumentRef svgDocument() const {
                const auto* document = std::get_if<DKRef<SCXDocumentRef>>(&value);
                return document ? document->get() : nullptr;
            }
            const GXImage* bitmap() const { return std::get_if<GXImage>(&value); }
        };

        Contents contents;
        // Canvas points (y down); none draws the contents at their own size at the origin.
        std::optional<GXRect> bounds;
        // Painted through the element's alpha; none keeps the element's own colours.
        std::optional<Fill> fill;
        double opacity = 1;
        BlendMode blendMode = BlendMode::normal;
        bool participatesInGlass = true;
        Appearance appearance;
    };

    struct Layer {
        std::vector<Element> elements;
        double opacity = 1;
        BlendMode blendMode = BlendMode::normal;
        std::optional<GlassMaterial> material;
        // Each element its own glass, else one glass shared by the layer's elements.
        bool performsLightingByElement = true;
        Appearance appearance;
    };

    Icon(std::optional<std::string> name, Fill chiclet, std::vector<Layer> layers, GXSize canvasSize,
         Appearance appearance)
        : name(std::move(name)), chiclet(std::move(chiclet)), layers(std::move(layers)), canvasSize(canvasSize),
          appearance(appearance) {}

    std::optional<std::string> name;
    // The background fill of the plate.
    Fill chiclet;
    // Back to front.
    std::vector<Layer> layers;
    // Canvas points.
    GXSize canvasSize;
    Appearance appearance;
};

} // namespace lmf
