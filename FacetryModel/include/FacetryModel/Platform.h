#pragma once

// The target systems an icon is previewed and exported for, with the geometry of
// the icon plate ("chiclet") each draws on the canvas.

#include <FacetryModel/FacetryModelExport.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <FacetryModel/Rendition.h>
#include <FacetryModel/SpecializationAxes.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXPath.h>

namespace facetry {

struct SupportedPlatforms;

class FACETRY_MODEL_EXPORT Platform {
public:
    enum Case : std::uint8_t { Pocketa, Deskara, Wristal };

    constexpr Platform(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }
    Platform id() const { return *this; }
    int displayOrder() const { return value_; }

    static const std::vector<Platform>& allCases();
    static const std::vector<Platform>& exportablePlatforms();
    // The platforms whose logical canvas frame is not the plain 1024-point square.
    static const std::vector<Platform>& platformsWithCustomCanvasas();

    static std::optional<Platform> fromRawValue(std::string_view rawValue);

    // JSON form: the stored name; any other string is data-corrupted.
    static Platform decode(const dk::Decoder& decoder);
    void encode(dk::Encoder& encoder) const;
    std::string_view rawValue() const;
    std::string_view displayName() const { return rawValue(); }
    std::string_view fileNameComponent() const { return rawValue(); }

    // Canvas geometry, in points.
    static constexpr GXSize logicalCanvasSize() { return Idiom::logicalCanvasSize(); }
    GXSize chicletOutset() const;
    GXSize extendedCanvasSize() const;
    GXRect extendedCanvasBounds() const;
    GXRect logicalCanvasFrame() const;
    double cornerRadiusPercentage() const;
    // The outline of the icon plate: a continuous-corner rounded square for the
    // square platforms, the circle filling the extended canvas for Wristal.
    // The caller owns the path.
    GXPath chicletBoundingPath() const;

    // The idioms whose specialised values apply when drawing for this platform.
    std::set<Idiom> compatibleIdioms() const;
    Idiom idiomIgnoringSupportedPlatforms() const;
    // The idiom under which this platform's values are resolved in a document.
    Idiom idiom(const SupportedPlatforms& supportedPlatforms) const;

    bool supportsMultipleAppearances() const { return value_ != Wristal; }
    bool isValidAppearance(Appearance appearance) const;
    std::vector<Appearance> concreteValidAppearances() const;
    std::set<Rendition> validRenditions() const;

    // Exact match on the file-name component; there are no aliases.
    static std::optional<Platform> platform(std::string_view fileNameComponent);
    // Throws "Unknown platform name: ..." when nothing matches.
    static Platform requiredPlatform(std::string_view fileNameComponent);

private:
    Case value_;
};

} // namespace facetry

template <>
struct std::hash<facetry::Platform> {
    size_t operator()(facetry::Platform v) const noexcept { return std::hash<int>()(v.displayOrder()); }
};
