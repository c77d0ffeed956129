#pragma once

// A colour: components plus alpha in a colour space. A plain immutable value.
//
// Conversion between the named spaces uses exact matrices built from the
// primaries (all share the D65 white) and the closed-form transfer curves, so
// extended spaces keep values outside 0...1. Conversions that involve a space
// made from an ICC profile go through lcms2 floating-point transforms, cached
// per (source, destination, intent). Components of a space that does not
// support the extended range are read clamped to 0...1, and results in such a
// space are clamped the same way.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXColorSpace.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

enum class GXRenderingIntent {
    defaultIntent, // relative colorimetric
    absoluteColorimetric,
    relativeColorimetric,
    perceptual,
    saturation,
};

class GX_GRAPHICS_EXPORT GXColor {
public:
    // Up to four colour components plus alpha.
    static constexpr size_t maximumComponents = 5;

    // components holds the space's colour components followed by alpha; a count
    // other than numberOfComponents() + 1, or a pattern space, is a programming error.
    GXColor(GXColorSpace space, std::span<const double> components);
    GXColor(GXColorSpace space, std::initializer_list<double> components);

    static GXColor sRGB(double red, double green, double blue, double alpha = 1);
    static GXColor displayP3(double red, double green, double blue, double alpha = 1);
    static GXColor extendedSRGB(double red, double green, double blue, double alpha = 1);
    // The generic grey gamma 2.2 colour.
    static GXColor genericGray(double white, double alpha = 1);
    // Constants in generic grey gamma 2.2.
    static GXColor black();
    static GXColor white();
    static GXColor clear();

    const GXColorSpace& colorSpace() const { return space_; }
    // Colour components plus alpha.
    size_t numberOfComponents() const { return count_; }
    std::span<const double> components() const { return {components_.data(), count_}; }
    double alpha() const { return components_[count_ - 1]; }

    GXColor withAlpha(double alpha) const;

    // The colour matched to another space; alpha is carried over unchanged.
    // None when either space is a pattern space or lcms2 cannot build the transform.
    std::optional<GXColor> convertedTo(const GXColorSpace& space,
                                       GXRenderingIntent intent = GXRenderingIntent::defaultIntent) const;

    // Same space and exactly equal components.
    friend bool operator==(const GXColor& a, const GXColor& b);

private:
    GXColorSpace space_;
    std::array<double, maximumComponents> components_{};
    size_t count_ = 0;
};
