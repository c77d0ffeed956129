#pragma once

// Compositions built in memory for the rendering bridge: SVG and PNG assets,
// layers showing them, and rendering configurations for a rendition.

#include <memory>
#include <string>
#include <string_view>

#include <FacetryKit/LumaformConfiguration.h>
#include <FacetryModel/IconComposition.h>
#include <FacetryModel/IconCompositionGroup.h>
#include <FacetryModel/IconCompositionLayer.h>
#include <FacetryModel/RenderingConfiguration.h>
#include <GXGraphics/GXImageCodecs.h>

namespace facetry::testing {

// The plain colours the tests pick, fill and remember.
inline const IconColor red = IconColor::sRGB(1, 0, 0, 1);
inline const IconColor blue = IconColor::sRGB(0, 0, 1, 1);

using Group = IconComposition::Group;
using Layer = IconComposition::Layer;

inline AssetFile::Data bytes(std::string_view text) { return AssetFile::Data(text.begin(), text.end()); }

// A square SVG document of the given side holding one shape in a colour.
inline AssetFile svgAsset(double side, const std::string& color, const std::string& shape = "rect") {
    const std::string s = std::to_string(side);
    const std::string body = shape == "circle"
                                 ? "<circle cx='" + std::to_string(side / 2) + "' cy='" + std::to_string(side / 2) +
                                       "' r='" + std::to_string(side / 2) + "' fill='" + color + "'/>"
                                 : "<rect width='" + s + "' height='" + s + "' fill='" + color + "'/>";
    return AssetFile(
        bytes("<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s + "'>" + body + "</svg>"));
}

inline AssetFile pngAsset(size_t width, size_t height, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    const auto image = GXImage::makeWithBitmap(width, height, 8, width * 4, GXColorSpace::sRGB(),
                                               {GXImageAlphaInfo::last, GXImageByteOrder::defaultOrder}, pixels);
    return AssetFile(GXImageEncodePNG(image));
}

inline std::shared_ptr<Layer> layerShowing(const std::string& asset, double opacity = 1) {
    auto layer = Layer::make(asset);
    layer->setImageName(
        SpecializableProperty<std::optional<AssetName>>({{SpecializationSlot::base(), AssetName(asset)}},
                                                        std::nullopt));
    layer->setOpacity(SpecializableProperty<double>(opacity));
    return layer;
}

// The initial viewer state drawing one rendition of a platform at a size.
inline RenderingConfiguration configuration(Rendition rendition, Platform platform = Platform::Pocketa,
                                            double points = 64, std::int64_t scale = 1) {
    RenderingConfiguration c = initialViewerState();
    c.unvalidatedPlatform = platform;
    c.unvalidatedRendition = rendition;
    c.previewSize = RasterSize::square(points, scale);
    return c;
}

} // namespace facetry::testing
