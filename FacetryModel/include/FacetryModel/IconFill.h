#pragma once

// The value of every fill property: the icon's background and each layer's
// fill. A kind plus two colours and a gradient orientation, which are always
// present (kinds that do not use them carry the defaults). IconComposition
// gives it its nested name (see IconColor.h for the naming).

#include <FacetryModel/FacetryModelExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <DKFoundation/BuildingBlocks.h>
#include <string>

#include <DKFoundation/DKJSONCoding.h>
#include <FacetryModel/IconColor.h>
#include <GXGraphics/GXGeometry.h>

namespace facetry {

struct FACETRY_MODEL_EXPORT IconFill : dk::WithDerivedCopiable<IconFill> {
    class Kind {
    public:
        enum Case : std::uint8_t { none, automatic, solid, automaticGradient, linearGradient, systemLight, systemDark };

        constexpr Kind(Case value) : value_(value) {}
        constexpr operator Case() const { return value_; }

        static const std::vector<Kind>& allCases();
        std::string_view displayName() const; // automaticGradient shows "Standard Gradient"

    private:
        Case value_;
    };

    // Start and end of a gradient in unit coordinates of the filled shape:
    // (0, 0) one corner, (1, 1) the opposite one, (0.5, 0) the top centre.
    struct Orientation {
        GXPoint start;
        GXPoint stop;

        Orientation() : start(topCenter()), stop(bottomCenter()) {}
        Orientation(GXPoint start_, GXPoint stop_) : start(start_), stop(stop_) {}

        static constexpr GXPoint topCenter() { return {0.5, 0}; }
        static constexpr GXPoint bottomCenter() { return {0.5, 1}; }
        static constexpr GXPoint leftMiddle() { return {0, 0.5}; }
        static constexpr GXPoint rightMiddle() { return {1, 0.5}; }
        static Orientation topToBottom() { return {topCenter(), bottomCenter()}; }
        static Orientation leftToRight() { return {leftMiddle(), rightMiddle()}; }
        static Orientation defaultOrientation() { return topToBottom(); }

        // {"start": {"x", "y"}, "stop": {"x", "y"}}, all members required.
        static Orientation decode(const dk::Decoder& decoder);
        void encode(dk::Encoder& encoder) const;

        bool operator==(const Orientation& other) const { return start == other.start && stop == other.stop; }
    };

    struct LinearGradientStops {
        IconColor primaryColor;
        IconColor secondaryColor;
        bool operator==(const LinearGradientStops&) const = default;
    };

    Kind kind = Kind::automatic;
    IconColor primaryColor = defaultPrimaryColor();
    IconColor secondaryColor = defaultSecondaryColor();
    Orientation orientation;

    IconFill() = default;
    IconFill(Kind kind_, IconColor primary, IconColor secondary, Orientation orientation_)
        : kind(kind_), primaryColor(primary), secondaryColor(secondary), orientation(orientation_) {}

    static const IconColor& defaultPrimaryColor();   // system blue
    static const IconColor& defaultSecondaryColor(); // system mint

    static IconFill solid(const IconColor& color);
    static IconFill automaticGradient(const IconColor& color,
                                      Orientation orientation = Orientation::defaultOrientation());
    static IconFill linearGradient(const IconColor& primary, const IconColor& secondary,
                                   Orientation orientation = Orientation::defaultOrientation());

    // Named fills with the default colours and orientation.
    static const IconFill& none();
    static const IconFill& automatic();
    static const IconFill& systemLight();
    static const IconFill& systemDark();

    // The plates' gradients: gray colours from top centre to bottom centre.
    static const LinearGradientStops& systemLightChicletGradientStops(); // gray 1.0 to 0.925
    static const LinearGradientStops& systemDarkChicletGradientStops();  // gray 49/255 to 20/255
    static const LinearGradientStops& systemMonoChicletGradientStops();  // gray 176/255 to 129/255
    static const IconFill& systemLightChicletGradient();
    static const IconFill& systemDarkChicletGradient();
    static const IconFill& systemMonoChicletGradient();

    // The JSON keys of the object forms, in order (also the fill-choice error's list).
    static const std::vector<std::string_view>& codingKeys();

    // Strings for the plain kinds ("none", "automatic", "system-light",
    // "system-dark"), objects for the others; null reads as none.
    static IconFill decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;

    // All four fields always take part, also for kinds that do not use them.
    bool operator==(const IconFill& other) const {
        return kind == other.kind && primaryColor == other.primaryColor && secondaryColor == other.secondaryColor &&
               orientation == other.orientation;
    }
    size_t hashValue() const;
    // The compact JSON form.
    std::string description() const;
};

} // namespace facetry

template <>
struct std::hash<facetry::IconFill> {
    size_t operator()(const facetry::IconFill& v) const noexcept { return v.hashValue(); }
};
