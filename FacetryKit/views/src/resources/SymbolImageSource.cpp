// The application's named images drawn from the symbols the engine ships, so that the
// application shows the same drawings the engine animates. A symbol is drawn in palette
// mode: its level-0 layers in the configuration's primary colour, the layers behind them
// in its secondary colour.

#include <Vantrel/QXSymbol.h>

#include <DKInterface/DKSymbolImages.h>

#include <GXGraphics/GXContext.h>

#include <cmath>

namespace facetry {
namespace {

QXColor engineColor(const GXColor& color) {
    const GXColor srgb = color.convertedTo(GXColorSpace::sRGB()).value_or(GXColor::black());
    const auto c = srgb.components();
    if (c.size() < 4) return QXColor{float(c[0]), float(c[0]), float(c[0]), float(srgb.alpha())};
    return QXColor{float(c[0]), float(c[1]), float(c[2]), float(c[3])};
}

std::optional<GXImage> drawSymbol(std::string_view name, const DKSymbolConfiguration& configuration) {
    const auto side = size_t(std::max(1.0, std::ceil(configuration.pointSize * configuration.pixelRatio)));
    auto context = GXContext::makeBitmap(side, side, GXColorSpace::sRGB());
    if (!context) return std::nullopt;
    const QXColor colors[] = {engineColor(configuration.primary), engineColor(configuration.secondary)};
    if (!QXSymbolDrawShipped(std::string(name).c_str(), kQXSymbolRenderingModePalette, colors, 2, *context,
                             GXRect(0, 0, double(side), double(side))))
        return std::nullopt;
    return context->makeImage();
}

const bool registered = [] {
    // A lambda rather than the function itself: a function pointer's type would leave the
    // library among its exported names.
    DKSymbolImages::addSource({QXSymbolShippedNames(), [](std::string_view name, const DKSymbolConfiguration& c) {
                                   return drawSymbol(name, c);
                               }});
    return true;
}();

} // namespace
} // namespace facetry
