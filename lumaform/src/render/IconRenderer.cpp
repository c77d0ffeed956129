#include "render/IconRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <GXGraphics/GXColorSpace.h>

#include "draw/BitmapScaling.h"
#include "draw/Canvas.h"
#include "draw/ElementRasters.h"
#include "draw/Elements.h"
#include "draw/Fills.h"
#include "draw/PlateMask.h"
#include "draw/RowFills.h"
#include "glass/Glass.h"
#include "modes/RenderingModes.h"
#include "raster/Compositing.h"
#include "raster/PixelBuffer.h"
#include "raster/PixelMemory.h"
#include "raster/Pixels.h"
#include "render/RetainedDrawing.h"
#include "support/SharedWork.h"
#include "support/UnitInterval.h"

namespace lmf {

namespace {

GXBlendMode contextBlendMode(Icon::BlendMode mode) {
    switch (mode) {
    case Icon::BlendMode::normal: return GXBlendMode::normal;
    case Icon::BlendMode::multiply: return GXBlendMode::multiply;
    case Icon::BlendMode::darken: return GXBlendMode::darken;
    case Icon::BlendMode::plusDarker: return GXBlendMode::plusDarker;
    case Icon::BlendMode::lighten: return GXBlendMode::lighten;
    case Icon::BlendMode::screen: return GXBlendMode::screen;
    case Icon::BlendMode::plusLighter: return GXBlendMode::plusLighter;
    case Icon::BlendMode::overlay: return GXBlendMode::overlay;
    case Icon::BlendMode::softLight: return GXBlendMode::softLight;
    case Icon::BlendMode::hardLight: return GXBlendMode::hardLight;
    }
    return GXBlendMode::normal;
}

// Everything one drawing needs to know besides the layers.
struct Scene {
    const FinalizedIcon::Configuration& configuration;
    const GlobalConfiguration& global;
    RenderingParameters parameters;
    CanvasMapping mapping;
    GXPath chiclet;
    std::shared_ptr<const PlateMask> plate;
    bool darkStyle;
    bool modeActive;
    GlassLight light;
    // The rasters and glass planes kept by a live icon's last drawing; none for an export.
    RasterMemo* rasters = nullptr;
    GlassMemo* glass = nullptr;
    // Where a live drawing keeps the pixels of the layer it draws; none for an export.
    std::shared_ptr<const KeptLayerPixels>* keptPixels = nullptr;
};

GlassLight planeLight(const GlobalConfiguration& global) {
    const auto& d = global.lightDirection;
    const double length = std::hypot(d.x, d.y);
    // Rows count downwards in the pixel passes, so the plane's y turns over.
    if (!(length > 1e-9)) return {0, 0, global.lightIntensity};
    return {d.x / length, -d.y / length, std::max(0.0, global.lightIntensity)};
}

// Narrows the picture's clip to the plate.
void clipToPlate(GXContext& picture, const Scene& scene) {
    scene.mapping.applyCanvasSpace(picture, scene.mapping.wholePicture());
    picture.beginPath();
    picture.addPath(scene.chiclet);
    picture.clip();
    picture.setCTM(GXAffineTransform::identity());
}

// Draws an image whose pixels are `region` of the picture onto a context whose
// pixels are `target` of the picture, with an opacity and blend mode.
void compositeOnto(GXContext& context, const PixelRegion& target, const PixelRegion& region, const GXImage& image,
                   double opacity, Icon::BlendMode mode) {
    context.saveGState();
    context.setCTM(GXAffineTransform::identity());
    context.setAlpha(unitInterval(opacity));
    context.setBlendMode(contextBlendMode(mode));
    const double x = double(region.x - target.x);
    const double y = double(target.height) - double(region.y - target.y) - double(region.height);
    context.drawImage(GXRect(x, y, double(region.width), double(region.height)), image);
    context.restoreGState();
}

// Pixels that are `region` of the picture put onto the picture, clipped to
// the plate. Source-over goes through the plate's coverage directly; the other
// blend modes through the picture's context.
void compositeRegion(PixelBuffer& picture, const Scene& scene, const PixelRegion& region, const ElementPixels& pixels,
                     double opacity, Icon::BlendMode mode) {
    if (mode == Icon::BlendMode::normal) {
        compositeThroughMask(picture.view(), pixels.source(), std::size_t(region.x), std::size_t(region.y),
                             scene.plate->mask(), float(unitInterval(opacity)));
        return;
    }
    GXContext& context = picture.context();
    context.saveGState();
    clipToPlate(context, scene);
    compositeOnto(context, scene.mapping.wholePicture(), region, pixels.image, opacity, mode);
    context.restoreGState();
}

// A layer's own pixels onto the picture, the same way; outside `shown` (in the
// layer's pixels) the layer is transparent.
void compositeLayer(PixelBuffer& picture, const Scene& scene, const PixelRegion& region, const PixelRegion& shown,
                    PixelBuffer&& layer, double opacity, Icon::BlendMode mode) {
    if (mode == Icon::BlendMode::normal) {
        if (shown.isEmpty()) return;
        const PixelView pixels =
            layer.view().area(std::size_t(shown.x), std::size_t(shown.y), shown.width, shown.height);
        compositeThroughMask(picture.view(), {pixels.data, pixels.width, pixels.height, pixels.bytesPerRow},
                             std::size_t(region.x + shown.x), std::size_t(region.y + shown.y), scene.plate->mask(),
                             float(unitInterval(opacity)));
        return;
    }
    compositeRegion(picture, scene, region, {std::move(layer).takeImage(), {}}, opacity, mode);
}

void drawChicletShadow(PixelBuffer& picture, const Scene& scene) {
    const RenderingParameters& p = scene.parameters;
    const PixelRegion whole = scene.mapping.wholePicture();
    auto shape = makeRegionContext(whole);
    if (!shape) return;
    scene.mapping.applyCanvasSpace(*shape, whole);
    shape->beginPath();
    shape->addPath(scene.chiclet);
    shape->setFillColor(GXColor::black());
    shape->fillPath();
    const double unit = scene.mapping.unit();
    Plane shadow = shifted(alphaPlane(PixelView(*shape)), 0, std::lround(p.chicletShadowOffset * unit));
    blur(shadow, p.chicletShadowRadius * unit, BlurEdge::transparent);
    const PixelView pixels = picture.view();
    const float opacity = float(p.chicletShadowOpacity);
    for (std::size_t y = 0; y < pixels.height; ++y) {
        for (std::size_t x = 0; x < pixels.width; ++x) {
            const float a = std::min(1.f, shadow.at(x, y)) * opacity;
            writePixel(pixels.pixel(x, y), {0, 0, 0, a});
        }
    }
}

// The plate's fill in this style, and how much an automatic gradient is dimmed.
std::pair<Icon::Fill, double> plateFill(const Scene& scene) {
    const Icon& icon = scene.configuration.icon;
    const IconStyle& style = scene.configuration.style;
    // The tinted and clear modes have plates of their own. In the dark style an
    // automatic gradient given with light values (appearance 0: the renderer adapts
    // it) is drawn darker; one authored for the dark appearance is drawn as given.
    Icon::Fill fill = modePlate(style).value_or(icon.chiclet);
    double dimming = 1;
    if (scene.darkStyle && icon.appearance.adaptsAutomatically() && fill.kind == Icon::Fill::Kind::automaticGradient) {
        dimming = scene.parameters.darkPlateDimming;
    }
    return {fill, dimming};
}

// The plate's colours by picture row, for a fill that changes only from row to row.
std::optional<std::vector<std::uint32_t>> plateRowColors(const Scene& scene) {
    const auto [fill, dimming] = plateFill(scene);
    const GXRect canvas(GXPoint(0, 0), scene.configuration.icon.canvasSize);
    return rowColors(fill, canvas, scene.mapping, 0, scene.mapping.pixelHeight, dimming);
}

void drawPlate(PixelBuffer& picture, const Scene& scene) {
    if (const auto colors = plateRowColors(scene)) {
        fillRowsThroughMask(picture.view(), colors->data(), scene.plate->mask());
        return;
    }
    const auto [fill, dimming] = plateFill(scene);
    GXContext& context = picture.context();
    context.saveGState();
    clipToPlate(context, scene);
    scene.mapping.applyCanvasSpace(context, scene.mapping.wholePicture());
    paintFill(context, fill, GXRect(GXPoint(0, 0), scene.configuration.icon.canvasSize), dimming);
    context.restoreGState();
}

// A layer's elements that take up room, with their boxes on the canvas.
struct LayerElements {
    std::vector<std::pair<const Icon::Element*, GXRect>> boxes;
    GXRect extent = GXRect::null();
    // How many of them take part in the layer's glass: none when it has no glass.
    std::size_t glassCount = 0;
};

LayerElements layerElements(const Scene& scene, const Icon::Layer& layer) {
    LayerElements elements;
    for (const auto& element : layer.elements) {
        if (auto box = elementBox(element)) {
            elements.boxes.emplace_back(&element, *box);
            elements.extent = elements.extent.isNull() ? *box : elements.extent.unionWith(*box);
        }
    }
    if (scene.global.effectsAreEnabled && layer.material.has_value()) {
        elements.glassCount = std::size_t(std::count_if(elements.boxes.begin(), elements.boxes.end(),
                                                        [](const auto& e) { return e.first->participatesInGlass; }));
    }
    return elements;
}

// The layer's pixels in the picture: its elements' extent with room around it for
// what the glass puts outside them (its shadow, offset and blurred) and for what its
// backdrop blur reads beyond its edge (three boxes of half the radius): the larger of
// the two, not their sum.
PixelRegion layerRegion(const Scene& scene, const LayerElements& elements) {
    const RenderingParameters& p = scene.parameters;
    const double shadowRoom = p.shadowOffset + 2 * p.shadowRadius + 2 * p.edgeSoftening;
    const double margin =
        elements.glassCount ? std::max(shadowRoom, 1.5 * p.maximumBackdropBlur) * scene.mapping.unit() + 2 : 2;
    return scene.mapping.region(elements.extent, margin);
}

// Whether the layer is one plain element, which needs no buffer of the layer's own.
bool isOnePlainElement(const Scene& scene, const Icon::Layer& layer, const LayerElements& elements) {
    return elements.glassCount == 0 && elements.boxes.size() == 1 &&
           elements.boxes[0].first->blendMode == Icon::BlendMode::normal &&
           (!scene.modeActive || layer.blendMode == Icon::BlendMode::normal);
}

// One plain element straight onto the picture, inside the plate, with both opacities,
// converted on the way in the tinted and clear modes. Returns the pixels it may have changed.
PixelRegion drawElementOntoPicture(PixelBuffer& picture, const Scene& scene, const Icon::Layer& layer,
                                   const Icon::Element& element, const GXRect& box) {
    const auto raster = elementRaster(scene.mapping, element, box, scene.rasters);
    if (!raster) return {};
    const bool layerNormal = layer.blendMode == Icon::BlendMode::normal;
    ElementPixels pixels = elementPixels(*raster, scene.mapping, element, box, !layerNormal);
    const ModeConversion convert(scene.configuration.style.renderingMode);
    if (convert.changesPixels()) pixels.conversion = &convert;
    compositeRegion(picture, scene, raster->region, pixels, unitInterval(layer.opacity) * unitInterval(element.opacity),
                    layer.blendMode);
    return raster->region;
}

// The picture put together in the pixels of the first layer's element, when that layer
// is one plain element whose raster covers the whole picture, the plate under it is
// painted by rows, and the element is not shared with renderings side by side: the
// plate is painted under the element where it lies, with the bytes compositing the
// element onto a painted plate gives, and the picture takes no buffer of its own. None
// otherwise, with nothing drawn.
std::optional<PixelBuffer> pictureInLoneElement(const Scene& scene, const Icon::Layer& layer,
                                                const std::vector<std::uint32_t>& plateColors) {
    if (scene.rasters || detail::renderingsInProgress() > 1 || layer.blendMode != Icon::BlendMode::normal) {
        return std::nullopt;
    }
    const LayerElements elements = layerElements(scene, layer);
    if (elements.boxes.empty() || !isOnePlainElement(scene, layer, elements)) return std::nullopt;
    const auto& [element, box] = elements.boxes[0];
    const PixelRegion region = elementRasterRegion(scene.mapping, box);
    if (region != scene.mapping.wholePicture()) return std::nullopt;
    // A fill goes through the element's alpha by rows, as onto a picture of its own.
    std::vector<std::uint32_t> fillColors;
    if (element->fill) {
        auto colors = rowColors(*element->fill, box, scene.mapping, 0, region.height);
        if (!colors) return std::nullopt;
        fillColors = std::move(*colors);
    }
    WritableElementRaster raster = writableElementRaster(scene.mapping, *element, box);
    const PixelView pixels = raster.pixels.view();
    const ModeConversion convert(scene.configuration.style.renderingMode);
    const SourcePixels source{pixels.data,
                              pixels.width,
                              pixels.height,
                              pixels.bytesPerRow,
                              fillColors.empty() ? nullptr : fillColors.data(),
                              raster.spanBegin.data(),
                              raster.spanEnd.data(),
                              convert.changesPixels() ? &convert : nullptr};
    const double opacity = unitInterval(layer.opacity) * unitInterval(element->opacity);
    paintRowsUnderThroughMask(pixels, source, plateColors.data(), scene.plate->mask(), float(unitInterval(opacity)));
    // The layers after it draw on a context in its first state, as on a picture's own.
    raster.pixels.startContextAfresh();
    return std::move(raster.pixels);
}

// Whether an element would go onto the layer's buffer, still clear, as a copy of its raster,
// which can then be drawn where it goes instead: at full opacity, as it is, within the
// buffer, and not shared with renderings side by side or kept for the next drawing.
bool drawsInPlace(const Scene& scene, const PixelRegion& region, const Icon::Element& element, const GXRect& box,
                  const ModeConversion* conversion) {
    if (scene.rasters || detail::renderingsInProgress() > 1 || conversion || element.fill ||
        element.blendMode != Icon::BlendMode::normal ||
        compositingStrength(float(unitInterval(element.opacity))) != 255) {
        return false;
    }
    const PixelRegion raster = elementRasterRegion(scene.mapping, box);
    return !raster.isEmpty() && raster.x >= region.x && raster.y >= region.y &&
           raster.x + long(raster.width) <= region.x + long(region.width) &&
           raster.y + long(raster.height) <= region.y + long(region.height);
}

// The element drawn straight into the layer's buffer, clear until now, whose pixels are
// `region` of the picture, with its coverage when `withCoverage`. Returns the part of
// the buffer it covers.
PixelRegion drawFirstElementInPlace(PixelBuffer& buffer, const Scene& scene, const PixelRegion& region,
                                    const Icon::Element& element, const GXRect& box, bool withCoverage,
                                    std::vector<Coverage>& coverages) {
    const PixelRegion raster = elementRasterRegion(scene.mapping, box);
    const std::size_t left = std::size_t(raster.x - region.x), top = std::size_t(raster.y - region.y);
    const PixelView pixels = buffer.view().area(left, top, raster.width, raster.height);
    std::vector<std::uint32_t> spanBegin, spanEnd;
    drawElementInPlace(scene.mapping, element, box, pixels, spanBegin, spanEnd);
    if (withCoverage) {
        coverages.push_back(placedCoverage(pixels, spanBegin.data(), spanEnd.data(), left, top, region.width,
                                           region.height, float(unitInterval(element.opacity))));
    }
    return {long(left), long(top), raster.width, raster.height};
}

// Draws the elements into the layer's own buffer, whose pixels are `region` of the
// picture, converting them on the way when `conversion` is given; with
// `separateCoverages`, adds the coverage of each element that takes part in the glass.
// Returns the part of the buffer the elements cover.
PixelRegion drawElements(PixelBuffer& buffer, const Scene& scene, const PixelRegion& region,
                         const LayerElements& elements, const ModeConversion* conversion, bool separateCoverages,
                         std::vector<Coverage>& coverages) {
    PixelRegion drawn;
    bool bufferClear = true;
    for (const auto& [element, box] : elements.boxes) {
        if (bufferClear && drawsInPlace(scene, region, *element, box, conversion)) {
            drawn = boundingRegion(drawn, drawFirstElementInPlace(buffer, scene, region, *element, box,
                                                                  separateCoverages && element->participatesInGlass,
                                                                  coverages));
            bufferClear = false;
            continue;
        }
        const auto raster = elementRaster(scene.mapping, *element, box, scene.rasters);
        if (!raster) continue;
        bufferClear = false;
        drawn = boundingRegion(drawn, intersection({raster->region.x - region.x, raster->region.y - region.y,
                                                    raster->region.width, raster->region.height},
                                                   {0, 0, region.width, region.height}));
        const bool normal = element->blendMode == Icon::BlendMode::normal;
        const bool adding = element->blendMode == Icon::BlendMode::plusLighter;
        // Only the blend modes a drawing context composites need the fill in the image.
        ElementPixels shown = elementPixels(*raster, scene.mapping, *element, box, !normal && !adding);
        shown.conversion = conversion;
        const std::size_t left = std::size_t(raster->region.x - region.x),
                          top = std::size_t(raster->region.y - region.y);
        if (normal) {
            compositeOver(buffer.view(), shown.source(), left, top, float(unitInterval(element->opacity)));
        } else if (adding) {
            compositeAdding(buffer.view(), shown.source(), left, top, float(unitInterval(element->opacity)));
        } else {
            compositeOnto(buffer.context(), region, raster->region, shown.image, element->opacity, element->blendMode);
        }
        if (separateCoverages && element->participatesInGlass) {
            coverages.push_back(placedCoverage(raster->image, raster->spanBegin.data(), raster->spanEnd.data(), left,
                                               top, region.width, region.height,
                                               float(unitInterval(element->opacity))));
        }
    }
    return drawn;
}

// How the glass of a layer whose pixels are `region` of the picture is drawn.
GlassSetting layerGlassSetting(const Scene& scene, const Icon::Layer& layer, const PixelRegion& region) {
    const GlassSetting::CutSides cut{region.x == 0, region.y == 0,
                                     std::size_t(region.x) + region.width == scene.mapping.pixelWidth,
                                     std::size_t(region.y) + region.height == scene.mapping.pixelHeight};
    return {*layer.material, scene.light, scene.parameters, scene.mapping.unit(), scene.darkStyle, cut, scene.glass};
}

LayerBox layerBox(const PixelRegion& region) {
    return {std::size_t(region.x), std::size_t(region.y), std::size_t(region.x) + region.width,
            std::size_t(region.y) + region.height};
}

PixelRegion regionOf(const LayerBox& box) {
    return {long(box.left), long(box.top), box.right - box.left, box.bottom - box.top};
}

// The glass of the layer's coverages on its pixels (`region` of the picture), over
// `under`, what the picture holds under them, within `within` of the layer's pixels;
// `planes` as applyGlassWithin() takes them. Returns the part of the layer it may have
// changed.
PixelRegion applyLayerGlass(const Scene& scene, const Icon::Layer& layer, const PixelRegion& region,
                            const PixelView& pixels, const std::array<float, 3>& color,
                            const std::vector<Coverage>& coverages, const PixelRows& under, const PixelRegion& within,
                            GlassPlanesOfCoverages& planes) {
    return regionOf(applyGlassWithin(pixels, color, coverages, under, layerGlassSetting(scene, layer, region),
                                     layerBox(within), planes));
}

// A layer's own pixels, and the part of them that shows: outside it they are transparent.
struct LayerPixels {
    PixelBuffer buffer;
    PixelRegion shown;
};

// The layer drawn into a buffer of its own, whose pixels are `region` of the picture,
// with its glass over `under`, what the picture holds there.
LayerPixels layerPixels(const Scene& scene, const Icon::Layer& layer, const LayerElements& elements,
                        const PixelRegion& region, const PixelRows& under) {
    PixelBuffer buffer(region.width, region.height);
    // Each glass element its own coverage when lit by element or mixed with plain
    // elements; otherwise the glass is all of the layer, whose alpha is the union.
    const std::size_t glassCount = elements.glassCount;
    const bool separateCoverages =
        glassCount > 0 && (glassCount < elements.boxes.size() || (layer.performsLightingByElement && glassCount > 1));
    // The tinted conversion keeps alpha and is linear in a pixel, so it goes through
    // source-over: elements all put on that way are converted as they go on, and the
    // layer needs no pass of its own. (The clear one turns luminance into alpha, which
    // changes how the elements cover each other.)
    const IconStyle::RenderingMode& mode = scene.configuration.style.renderingMode;
    const bool convertOnTheWay = mode.kind() == IconStyle::RenderingMode::Kind::tinted &&
                                 std::all_of(elements.boxes.begin(), elements.boxes.end(), [](const auto& e) {
                                     return e.first->blendMode == Icon::BlendMode::normal;
                                 });
    const ModeConversion conversion(mode);
    std::vector<Coverage> coverages;
    // What the elements cover of the layer's pixels: the passes before the glass need
    // visit only that.
    const PixelRegion drawn = drawElements(buffer, scene, region, elements, convertOnTheWay ? &conversion : nullptr,
                                           separateCoverages, coverages);
    if (drawn.isEmpty()) return LayerPixels{std::move(buffer), {}};
    const PixelView pixels = buffer.view();
    const PixelView drawnPixels = pixels.area(std::size_t(drawn.x), std::size_t(drawn.y), drawn.width, drawn.height);
    // Which pages of the drawn part the elements wrote, asked of the system once for the
    // passes below that look for what was drawn (none of them writes a page they did not).
    std::optional<WrittenColumns> drawnPagesRead;
    const auto drawnPages = [&]() -> const WrittenColumns& {
        if (!drawnPagesRead)
            drawnPagesRead.emplace(drawnPixels.data, drawnPixels.width, drawnPixels.height, drawnPixels.bytesPerRow);
        return *drawnPagesRead;
    };
    // The tinted and clear modes recolour every layer: the picture is shown in one colour.
    const bool convertAfter = scene.modeActive && !convertOnTheWay;
    if (glassCount > 0 && !separateCoverages) {
        // The layer's own alpha, read where it lies when nothing changes it before the glass
        // has read it and nothing keeps the coverage (for the next drawing, or for renderings
        // side by side that share the glass's planes): a frame's worth of bytes less.
        const bool inPlace = !convertAfter && !scene.glass && detail::renderingsInProgress() <= 1;
        Coverage coverage = inPlace ? alphaCoverageInPlace(drawnPixels, drawnPages())
                                    : alphaCoverage(drawnPixels, drawnPages());
        coverage.moveBy(std::size_t(drawn.x), std::size_t(drawn.y));
        coverages.push_back(std::move(coverage));
    }
    if (convertAfter) convertForMode(drawnPixels, mode, drawnPages());

    PixelRegion shown = drawn;
    // A live drawing keeps the layer's pixels before its glass, for the next drawing to
    // take its glass again where only what lies under it changed.
    std::shared_ptr<KeptLayerPixels> kept;
    if (scene.keptPixels && layer.blendMode == Icon::BlendMode::normal) {
        kept = std::make_shared<KeptLayerPixels>(
            KeptLayerPixels{region, {}, drawn, PixelBuffer::copiedArea(drawnPixels), {}, {}, {}});
    }
    if (!coverages.empty()) {
        if (!layer.performsLightingByElement && coverages.size() > 1) coverages = {unionOf(coverages)};
        const std::array<float, 3> color = glassLayerColor(pixels, layerBox(drawn), drawnPages());
        GlassPlanesOfCoverages planes;
        shown = boundingRegion(shown, applyLayerGlass(scene, layer, region, pixels, color, coverages, under,
                                                      {0, 0, region.width, region.height}, planes));
        if (kept) {
            kept->color = color;
            kept->coverages = std::move(coverages);
            kept->planes = std::move(planes);
        }
    }
    if (kept) {
        kept->shown = shown;
        *scene.keptPixels = std::move(kept);
    }
    return LayerPixels{std::move(buffer), shown};
}

void copyRegion(PixelBuffer& picture, const PixelView& from, const PixelRegion& region);

// The layer's pixels as its elements left them within `within` (of the layer's pixels),
// into `pixels`, the layer's size: the kept ones where its elements drew, transparent
// around them.
void restoreElementPixels(const PixelView& pixels, const KeptLayerPixels& kept, const PixelRegion& within) {
    const PixelRegion& drawn = kept.drawn;
    const PixelRegion copied = intersection(within, drawn);
    const auto elements = kept.elements.data();
    for (std::size_t y = std::size_t(within.y); y < std::size_t(within.y) + within.height; ++y) {
        std::uint8_t* row = pixels.pixel(0, y);
        const bool inDrawnRows = !copied.isEmpty() && long(y) >= copied.y && long(y) < copied.y + long(copied.height);
        if (!inDrawnRows) {
            std::memset(row + std::size_t(within.x) * 4, 0, within.width * 4);
            continue;
        }
        const std::size_t first = std::size_t(copied.x), end = first + copied.width;
        std::memset(row + std::size_t(within.x) * 4, 0, (first - std::size_t(within.x)) * 4);
        std::memcpy(row + first * 4,
                    elements.data() + (y - std::size_t(drawn.y)) * kept.elements.bytesPerRow() +
                        (first - std::size_t(drawn.x)) * 4,
                    copied.width * 4);
        std::memset(row + end * 4, 0, (std::size_t(within.x) + within.width - end) * 4);
    }
}

// A layer drawn the same as in the last drawing drawn again over a picture that differs
// from the last one's under it only within `changed`: its glass is taken again and it
// goes onto the picture only where that reaches, from the pixels its elements left,
// kept; everywhere else in its pixels the picture after it is the last drawing's
// `after`. Returns the pixels it drew again.
PixelRegion redrawLayerWithin(PixelBuffer& picture, const Scene& scene, const Icon::Layer& layer,
                              const KeptLayerPixels& kept, const PixelRegion& changed, const PixelView& after) {
    const PixelRegion& region = kept.region;
    const PixelRegion inPicture = intersection(region, scene.mapping.wholePicture());
    // What lies under the glass reaches what it leaves as far as its backdrop's blur.
    const long reach = kept.coverages.empty() || !layer.material
                           ? 0
                           : long(glassBackdropReach(layerGlassSetting(scene, layer, region)));
    const PixelRegion grown{changed.x - reach, changed.y - reach, changed.width + std::size_t(2 * reach),
                            changed.height + std::size_t(2 * reach)};
    const PixelRegion dirty = intersection(grown, inPicture);
    if (!dirty.isEmpty()) {
        const PixelRegion within{dirty.x - region.x, dirty.y - region.y, dirty.width, dirty.height};
        PixelBuffer buffer(region.width, region.height, PixelBuffer::Start::unspecified);
        const PixelView pixels = buffer.view();
        restoreElementPixels(pixels, kept, within);
        if (!kept.coverages.empty()) {
            const PixelView under =
                picture.view().area(std::size_t(region.x), std::size_t(region.y), region.width, region.height);
            GlassPlanesOfCoverages planes = kept.planes;
            applyLayerGlass(scene, layer, region, pixels, kept.color, kept.coverages, under, within, planes);
        }
        const PixelRegion shown = intersection(within, kept.shown);
        if (!shown.isEmpty()) {
            const PixelView part = pixels.area(std::size_t(shown.x), std::size_t(shown.y), shown.width, shown.height);
            compositeThroughMask(picture.view(), {part.data, part.width, part.height, part.bytesPerRow},
                                 std::size_t(region.x + shown.x), std::size_t(region.y + shown.y), scene.plate->mask(),
                                 float(unitInterval(layer.opacity)));
        }
    }
    // The rest of the layer's pixels as the last drawing left them, around what was drawn.
    if (dirty.isEmpty()) {
        copyRegion(picture, after, inPicture);
        return {};
    }
    const long left = inPicture.x, top = inPicture.y, right = inPicture.x + long(inPicture.width),
               bottom = inPicture.y + long(inPicture.height);
    const long dirtyRight = dirty.x + long(dirty.width), dirtyBottom = dirty.y + long(dirty.height);
    copyRegion(picture, after, {left, top, inPicture.width, std::size_t(dirty.y - top)});
    copyRegion(picture, after, {left, dirtyBottom, inPicture.width, std::size_t(bottom - dirtyBottom)});
    copyRegion(picture, after, {left, dirty.y, std::size_t(dirty.x - left), dirty.height});
    copyRegion(picture, after, {dirtyRight, dirty.y, std::size_t(right - dirtyRight), dirty.height});
    return dirty;
}

// Returns the pixels of the picture the layer may have changed: what shows of it, which
// for a glass layer lies well inside the pixels its glass reads.
PixelRegion drawLayer(PixelBuffer& picture, const Scene& scene, const Icon::Layer& layer) {
    const LayerElements elements = layerElements(scene, layer);
    if (elements.boxes.empty()) return {};
    const PixelRegion region = layerRegion(scene, elements);
    if (region.isEmpty()) return {};
    if (isOnePlainElement(scene, layer, elements)) {
        return drawElementOntoPicture(picture, scene, layer, *elements.boxes[0].first, elements.boxes[0].second);
    }
    const PixelView under =
        picture.view().area(std::size_t(region.x), std::size_t(region.y), region.width, region.height);
    LayerPixels drawn = layerPixels(scene, layer, elements, region, under);
    if (drawn.shown.isEmpty()) return {};
    compositeLayer(picture, scene, region, drawn.shown, std::move(drawn.buffer), layer.opacity, layer.blendMode);
    // Another blend mode goes on through a drawing context, over all of the layer's pixels.
    if (layer.blendMode != Icon::BlendMode::normal) return region;
    return {region.x + drawn.shown.x, region.y + drawn.shown.y, drawn.shown.width, drawn.shown.height};
}

// The plate painted by rows, a row at a time where it is read.
PixelRows plateRows(const Scene& scene, const std::vector<std::uint32_t>& colors) {
    const CoverageMask mask = scene.plate->mask();
    const std::size_t width = scene.mapping.pixelWidth;
    return PixelRows(width, scene.mapping.pixelHeight,
                     [mask, colors = colors.data(), width](std::size_t y, std::uint32_t* row) {
                         paintRowsThroughMask(PixelView(reinterpret_cast<std::uint8_t*>(row), width, 1, width * 4),
                                              colors + y, maskFromRow(mask, y));
                     });
}

// The picture put together in the first layer's own pixels, when they are the whole
// picture, the layer goes on through source-over and the plate under it is painted by
// rows: the layer's glass reads the plate painted where it reads it, then the plate is
// painted under the layer's pixels, with the bytes compositing them onto a painted plate
// gives, and the picture takes no buffer besides the layer's. None otherwise, with
// nothing drawn.
std::optional<PixelBuffer> pictureInFirstLayer(const Scene& scene, const Icon::Layer& layer,
                                               const std::vector<std::uint32_t>& plateColors) {
    if (scene.rasters || layer.blendMode != Icon::BlendMode::normal) return std::nullopt;
    const LayerElements elements = layerElements(scene, layer);
    // One plain element goes onto the picture with both opacities at once, not through
    // pixels of the layer's own.
    if (elements.boxes.empty() || isOnePlainElement(scene, layer, elements)) return std::nullopt;
    const PixelRegion region = layerRegion(scene, elements);
    if (region != scene.mapping.wholePicture()) return std::nullopt;
    // Pixels the layer left clear show the plate alone.
    LayerPixels drawn = layerPixels(scene, layer, elements, region, plateRows(scene, plateColors));
    const PixelView pixels = drawn.buffer.view();
    paintRowsUnderThroughMask(pixels, {pixels.data, pixels.width, pixels.height, pixels.bytesPerRow},
                              plateColors.data(), scene.plate->mask(), float(unitInterval(layer.opacity)));
    // The layers after it draw on a context in its first state, as on a picture's own.
    drawn.buffer.startContextAfresh();
    return std::move(drawn.buffer);
}

// Every pixel of the picture that drawing the layer reads or writes: its own pixels,
// where its glass looks at what lies under it, and each element's raster.
PixelRegion layerReach(const Scene& scene, const Icon::Layer& layer) {
    const LayerElements elements = layerElements(scene, layer);
    if (elements.boxes.empty()) return {};
    PixelRegion reach = intersection(layerRegion(scene, elements), scene.mapping.wholePicture());
    for (const auto& [element, box] : elements.boxes) {
        reach = boundingRegion(reach, elementRasterRegion(scene.mapping, box));
    }
    return reach;
}

// The pixels of `region` in `from`, a picture of the same size, into the picture.
void copyRegion(PixelBuffer& picture, const PixelView& from, const PixelRegion& region) {
    if (region.isEmpty()) return;
    const PixelView to = picture.view();
    for (std::size_t y = std::size_t(region.y); y < std::size_t(region.y) + region.height; ++y) {
        std::memcpy(to.pixel(std::size_t(region.x), y), from.pixel(std::size_t(region.x), y), region.width * 4);
    }
}

// The smallest region of `within` holding every pixel where the picture differs from
// `from`, a picture of the same size; empty when they agree there.
PixelRegion differingRegion(PixelBuffer& picture, const PixelView& from, const PixelRegion& within) {
    const PixelRegion area = intersection(within, {0, 0, picture.width(), picture.height()});
    if (area.isEmpty()) return {};
    const PixelView now = picture.view();
    std::size_t left = area.width, right = 0, top = 0, bottom = 0;
    for (std::size_t row = 0; row < area.height; ++row) {
        const std::size_t y = std::size_t(area.y) + row;
        const std::uint8_t* a = now.pixel(std::size_t(area.x), y);
        const std::uint8_t* b = from.pixel(std::size_t(area.x), y);
        if (std::memcmp(a, b, area.width * 4) == 0) continue;
        // Only columns beyond those found on earlier rows can widen the region.
        std::size_t first = 0;
        while (first < left && std::memcmp(a + first * 4, b + first * 4, 4) == 0) ++first;
        std::size_t last = area.width;
        while (last > right && std::memcmp(a + (last - 1) * 4, b + (last - 1) * 4, 4) == 0) --last;
        left = std::min(left, first), right = std::max(right, last);
        if (bottom == 0) top = row;
        bottom = row + 1;
    }
    if (bottom == 0) return {};
    return {area.x + long(left), area.y + long(top), right - left, bottom - top};
}

} // namespace

std::optional<GXImage> renderIcon(const FinalizedIcon::Configuration& configuration, std::size_t pixelWidth,
                                  std::size_t pixelHeight, const GlobalConfiguration& global,
                                  RetainedIconDrawing* retained) {
    const Icon& icon = configuration.icon;
    if (!(icon.canvasSize.width > 0) || !(icon.canvasSize.height > 0) || !std::isfinite(icon.canvasSize.width) ||
        !std::isfinite(icon.canvasSize.height)) {
        return std::nullopt;
    }
    const RenderingInProgress rendering;

    const RenderingParameters parameters = configuration.parametersOverride.value_or(RenderingParameters{});
    const IconStyle& style = configuration.style;
    const DrawingBase base{icon.chiclet, icon.canvasSize, icon.appearance, style,
                           global,       parameters,      pixelWidth,      pixelHeight};
    const std::optional<std::size_t> kept = retained ? retained->keptLayers(base, icon.layers) : std::nullopt;
    if (kept && *kept == icon.layers.size()) {
        // Nothing changed, or only layers in front went: the picture is kept already.
        retained->pictures.keepFirst(*kept + 1);
        retained->layers = std::make_shared<const std::vector<Icon::Layer>>(icon.layers);
        retained->layerPixels.resize(icon.layers.size());
        retained->showsShownBefore = false;
        return retained->pictures.last();
    }
    if (retained) {
        // An edit undone, or a nudge taken back: the picture shown before is given again,
        // and the last drawing stays what the next one starts from.
        if (auto before = retained->shownBeforeOf(base, icon.layers)) {
            retained->showsShownBefore = true;
            return before;
        }
        retained->keepShownPicture();
    }

    const double inset = global.relativeIconInset.value_or(parameters.legacyInset);
    const CanvasMapping mapping(icon.canvasSize, pixelWidth, pixelHeight);
    Scene scene{configuration,
                global,
                parameters,
                mapping,
                chicletPath(style.platform, icon.canvasSize, inset, parameters),
                kept ? retained->plate : plateMask(style.platform, mapping, inset, parameters),
                style.appearance == IconStyle::SystemAppearance::dark,
                style.renderingMode.kind() != IconStyle::RenderingMode::Kind::color,
                planeLight(global),
                retained ? &retained->rasters : nullptr,
                retained ? &retained->glass : nullptr};

    // What lives as long as the icon's bitmaps is made before the picture and its layers.
    for (const Icon::Layer& layer : icon.layers) {
        for (const Icon::Element& element : layer.elements) {
            const GXImage* bitmap = element.contents.bitmap();
            if (bitmap && elementBox(element)) matchIntoPictureSpace(*bitmap);
        }
    }

    std::optional<PixelBuffer> picture;
    std::size_t first = 0;
    // How the picture before the first layer was painted, when it can be painted again
    // as it was: a live drawing keeps that rather than its pixels.
    std::function<void(const PixelView&)> paintFirstPicture;
    if (kept) {
        // The picture before the first layer that changed is where this drawing starts.
        first = *kept;
        picture.emplace(retained->pictures.picture(first));
    } else {
        // In the tinted and clear modes only the mitigated version has a plate; the
        // other gives the layers alone, to be laid over a glass plate. A plate that
        // comes first and changes only by row writes every pixel: nothing to clear
        // before it.
        const bool showPlate = !scene.modeActive || global.drawMitigatedVersion;
        const bool plateShadow = showPlate && global.chicletDropShadow.value_or(false);
        const auto plateColors = showPlate && !plateShadow ? plateRowColors(scene) : std::nullopt;
        if (plateColors && !icon.layers.empty()) {
            picture = pictureInLoneElement(scene, icon.layers[0], *plateColors);
            if (!picture) picture = pictureInFirstLayer(scene, icon.layers[0], *plateColors);
            if (picture) first = 1;
        }
        if (!picture) {
            picture.emplace(pixelWidth, pixelHeight,
                            plateColors ? PixelBuffer::Start::unspecified : PixelBuffer::Start::transparent);
            if (plateColors) {
                paintFirstPicture = [plate = scene.plate, colors = *plateColors](const PixelView& pixels) {
                    paintRowsThroughMask(pixels, colors.data(), plate->mask());
                };
                paintFirstPicture(picture->view());
            } else if (showPlate) {
                if (plateShadow) drawChicletShadow(*picture, scene);
                drawPlate(*picture, scene);
            }
        }
    }
    // The last drawing's layers and the pictures between them, when this one starts from
    // one of them.
    KeptPictures lastPictures;
    RetainedIconDrawing::Layers lastLayerList;
    std::vector<std::shared_ptr<const KeptLayerPixels>> lastLayerPixels;
    if (retained) {
        // The picture this drawing started from stays the one before its first layer.
        const std::size_t keep = kept ? first + 1 : 0;
        if (kept) {
            lastPictures = std::move(retained->pictures);
            lastLayerList = std::move(retained->layers);
            lastLayerPixels = std::move(retained->layerPixels);
        }
        retained->pictures = lastPictures;
        retained->pictures.keepFirst(keep);
        retained->layers = std::make_shared<const std::vector<Icon::Layer>>(icon.layers);
        retained->layerPixels.assign(icon.layers.size(), nullptr);
        for (std::size_t i = 0; i < first && i < lastLayerPixels.size(); ++i) {
            retained->layerPixels[i] = lastLayerPixels[i];
        }
    }
    static const std::vector<Icon::Layer> noLayers;
    const std::vector<Icon::Layer>& lastLayers = lastLayerList ? *lastLayerList : noLayers;
    // Where the picture differs from the last drawing's at the same layer. A layer
    // after the first that changed, drawn as before and reaching none of those pixels,
    // reads what it read then and leaves what it left then: its pixels are taken from
    // the last drawing's picture after it instead of being drawn again.
    PixelRegion changed;
    // The last drawing's picture after each layer, read as the layers go.
    KeptPictures::Reader lastAfter(lastPictures);
    if (kept) {
        for (std::size_t i = 0; i < first; ++i) {
            scene.rasters->keepLayer(i);
            scene.glass->keepLayer(i);
        }
    }
    // The pixels the last layer drawn changed; none when it was taken from the last
    // drawing, when only its reach is known.
    std::optional<PixelRegion> lastLayerChanged;
    const auto changedByLayer = [&](std::size_t layer) {
        return lastLayerChanged.value_or(layerReach(scene, icon.layers[layer]));
    };
    for (std::size_t i = first; i < icon.layers.size(); ++i) {
        // The picture before the layer differs from the one before the last layer only
        // where that layer changed it.
        if (retained && i == 0 && paintFirstPicture) {
            retained->pictures.addPainted(pixelWidth, pixelHeight, std::move(paintFirstPicture));
        } else if (retained && (i > first || !kept)) {
            // After the first layer drawn, the picture differs from the last drawing's before
            // the same layer only within `changed` while every layer before it had one to
            // match: kept whole there, it is shared rather than copied again.
            const bool over = kept && i > first && i <= lastLayers.size() &&
                              retained->pictures.addOver(*picture, lastPictures, i, changed);
            if (!over) retained->pictures.add(*picture, i > 0 ? changedByLayer(i - 1) : PixelRegion{});
        }
        lastLayerChanged.reset();
        const Icon::Layer& layer = icon.layers[i];
        if (kept) {
            const PixelRegion reach = layerReach(scene, layer);
            const bool same = i < lastLayers.size() && drawsTheSame(layer, lastLayers[i]);
            if (i > first && same && intersection(reach, changed).isEmpty()) {
                copyRegion(*picture, lastAfter.at(i + 1), reach);
                // What the layer's drawing kept stays for the next drawing that needs it.
                scene.rasters->keepLayer(i);
                scene.glass->keepLayer(i);
                retained->layerPixels[i] = i < lastLayerPixels.size() ? lastLayerPixels[i] : nullptr;
                continue;
            }
            const KeptLayerPixels* keptPixels = i < lastLayerPixels.size() ? lastLayerPixels[i].get() : nullptr;
            if (i > first && same && keptPixels) {
                // Only what lies under it changed, and only in part: it is drawn again there.
                // The glass files what it keeps under the layer it is told of.
                scene.glass->startLayer(i);
                changed = boundingRegion(changed, redrawLayerWithin(*picture, scene, layer, *keptPixels, changed,
                                                                    lastAfter.at(i + 1)));
                scene.rasters->keepLayer(i);
                scene.glass->keepLayer(i);
                retained->layerPixels[i] = lastLayerPixels[i];
                if (i + 1 < icon.layers.size() && i + 1 < lastPictures.size()) {
                    changed = differingRegion(*picture, lastAfter.at(i + 1), changed);
                }
                continue;
            }
            changed = boundingRegion(changed, reach);
            if (i < lastLayers.size() && !same) changed = boundingRegion(changed, layerReach(scene, lastLayers[i]));
        }
        if (scene.rasters) scene.rasters->startLayer(i);
        if (scene.glass) scene.glass->startLayer(i);
        // The first layer lies on the plate alone, which changes only with the base, when
        // nothing is kept: it is never drawn again over a picture changed in part, and
        // keeps no pixels of its own for that.
        scene.keptPixels = retained && i > 0 ? &retained->layerPixels[i] : nullptr;
        lastLayerChanged = drawLayer(*picture, scene, layer);
        // Where the picture now differs from the last drawing's after the same layer: a
        // small move changes far fewer pixels than the layers it touches reach, and the
        // layers above that read none of them are taken as they were. The frontmost
        // layer has none above it.
        if (kept && i + 1 < icon.layers.size() && i + 1 < lastPictures.size()) {
            changed = differingRegion(*picture, lastAfter.at(i + 1), changed);
        }
    }
    GXImage finished = std::move(*picture).takeImage();
    if (retained) {
        retained->pictures.addFinished(finished,
                                       icon.layers.empty() ? PixelRegion{} : changedByLayer(icon.layers.size() - 1));
        retained->base = base;
        retained->plate = scene.plate;
        retained->rasters.endDrawing();
        retained->glass.endDrawing();
    }
    return finished;
}

} // namespace lmf
