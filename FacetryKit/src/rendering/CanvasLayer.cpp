/*
 * Works out where the canvas, the simulated glass and the chiclet lie, and hands the two drawing
 * layers their contents. CanvasLayer::update drives it: the background image comes first, because
 * its pixel size feeds canvasGeometry, and the resulting rectangles then go to the layers.
 * Geometry is computed in pixels and divided by the display scale only at the end. A colour
 * background is drawn into a bitmap and the last one is kept for reuse.
 */
#include <FacetryKit/CanvasLayer.h>

#include <FacetryKit/LumaformConfiguration.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXContext.h>

#include <cmath>
#include <limits>
#include <memory>
#include <variant>

namespace facetry {
namespace {

constexpr double glassOverhang = lmf::SimulatedGlassChicletLayer::canvasOverhang;

GXRect divided(const GXRect& pixels, double scale) {
    return {pixels.origin.x / scale, pixels.origin.y / scale, pixels.size.width / scale, pixels.size.height / scale};
}

// The last colour background drawn, with what it was drawn for. The scale takes
// part: the same point size at another scale needs other pixels.
struct ColorBackground {
    GXSize points;
    std::int64_t scale = 0;
    IconColor color;
    GXImage image;
};
// Holds a single entry, so switching between two colours draws again each time.
std::optional<ColorBackground>& colorBackgroundCache() {
    static std::optional<ColorBackground> cache;
    return cache;
}

std::optional<GXImage> drawnColorBackground(const IconColor& color, GXSize points, std::int64_t scale) {
    auto& cache = colorBackgroundCache();
    if (cache && cache->points == points && cache->scale == scale && cache->color == color) return cache->image;
    // A partial pixel is dropped: 100.5 points at scale 1 gives 100 pixels. The checks below must
    // precede the cast to size_t, which is undefined for NaN, infinite or too large values.
    const double width = std::trunc(points.width * double(scale)), height = std::trunc(points.height * double(scale));
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width > double(GXContext::maximumSide) || height > double(GXContext::maximumSide)) {
        return std::nullopt;
    }
    auto context = GXContext::makeBitmap(std::size_t(width), std::size_t(height), GXColorSpace::displayP3());
    if (!context) return std::nullopt;
    // After this the fill can be given in points.
    context->scaleCTM(double(scale), double(scale));
    context->setFillColor(color.gxColor());
    context->setBlendMode(GXBlendMode::normal);
    context->fillRect({GXPoint(0, 0), points});
    GXImage image = context->makeImage();
    // Stored only after a drawing was made; the early returns above leave the previous entry in
    // place.
    cache = ColorBackground{points, scale, color, image};
    return image;
}

} // namespace

// Centres the preview on a canvas that takes the larger of background and preview on each axis.
// For a background of 2000 by 1500 pixels, a preview of 1024 by 1024 and scale 2, the chiclet
// starts at pixel (488, 238), which becomes point (244, 119) with a side of 512; the canvas is
// 1000 by 750 points. A scale that is zero, negative or not finite counts as 1.
CanvasGeometry LumaformContext::canvasGeometry(GXSize backgroundPixelSize, double displayScale) const {
    const RenderingConfiguration& configuration = renderingConfiguration;
    const double s = displayScale > 0 && std::isfinite(displayScale) ? displayScale : 1;
    const GXSize preview = configuration.pixelSize();
    const double width = preview.width <= backgroundPixelSize.width ? backgroundPixelSize.width : preview.width;
    const double height = preview.height <= backgroundPixelSize.height ? backgroundPixelSize.height : preview.height;
    const GXRect glass{-glassOverhang, -glassOverhang, width + 2 * glassOverhang, height + 2 * glassOverhang};
    // Rounding down keeps the chiclet on whole pixels: a canvas one pixel wider than the preview
    // would otherwise put it at 0.5.
    const GXRect chiclet{std::floor(glass.minX() + (glass.width() - preview.width) / 2),
                         std::floor(glass.minY() + (glass.height() - preview.height) / 2), preview.width,
                         preview.height};
    // The glass begins at minus the overhang on both axes, so adding the overhang turns the
    // chiclet's canvas position into its position within the glass.
    return {divided({0, 0, width, height}, s), divided(glass, s),
            divided(chiclet.offsetBy(glassOverhang, glassOverhang), s), divided(chiclet, s), s};
}

// A bitmap background is returned at its own size; a colour is drawn at the preview's size and
// scale, and gives no image when that size cannot be drawn.
std::optional<GXImage> LumaformContext::backgroundImage() const {
    const RenderingConfiguration& configuration = renderingConfiguration;
    const auto resolved = configuration.background.resolved();
    if (const auto* bitmap = std::get_if<RenderingConfiguration::Background::ResolvedBitmap>(&resolved)) {
        return bitmap->image;
    }
    return drawnColorBackground(std::get<IconColor>(resolved), configuration.size(), configuration.scale());
}

void CanvasLayer::update(const LumaformContext& context, double displayScale, bool pixelated) {
    const RenderingConfiguration& configuration = context.renderingConfiguration;
    const auto background = context.backgroundImage();
    // A missing background counts as 0 by 0, which leaves the preview's size to decide the canvas.
    const GXSize backgroundPixels = background ? GXSize(double(background->width()), double(background->height()))
                                               : GXSize(0, 0);
    const CanvasGeometry geometry = context.canvasGeometry(backgroundPixels, displayScale);
    const Rendition rendition = configuration.validatedRendition();
    // The simulated glass shows only under the tinted and clear renditions of an
    // unmitigated drawing: there the icon is drawn without its plate.
    const bool colorRendition = rendition == Rendition::lightColor || rendition == Rendition::darkColor;

    simulatedGlassLayer.setIconStyle(iconStyle(configuration));
    simulatedGlassLayer.setChicletRect(
        colorRendition || configuration.drawMitigatedVersion ? GXRect::zero() : geometry.chicletRectInGlass);
    simulatedGlassLayer.setBackgroundImage(background);
    chicletLayer.setIconModel(context.icon());
    chicletLayer.setGlobalConfig(globalConfiguration(configuration));
    chicletLayer.setIconStyle(iconStyle(configuration));
    frame_ = geometry.frame;
    chicletLayer.setFrame(geometry.chicletRect);
    simulatedGlassLayer.setFrame(geometry.glassFrame);
    chicletLayer.setContentsScale(geometry.scale);
    simulatedGlassLayer.setContentsScale(geometry.scale);
    pixelated_ = pixelated;
}

} // namespace facetry
