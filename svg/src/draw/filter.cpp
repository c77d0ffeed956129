// Running a filter: the node rendered off-screen into a source image, the
// primitives in document order, and the last result drawn in the node's place.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "draw/SVGDraw.h"
#include "draw/filters/FilterImage.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGRendering.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"

namespace scalvex {

bool IsFilterInputKeyword(const std::string& name) {
    static const std::set<std::string> keywords = {"SourceGraphic",   "SourceAlpha", "BackgroundImage",
                                                   "BackgroundAlpha", "FillPaint",   "StrokePaint"};
    return keywords.count(name) != 0;
}

SVGAttribute* FilterPrimitiveRun::attribute(const char* name) const {
    return node_->attributes()->attribute(SVGAtom::ToName(name));
}

std::string FilterPrimitiveRun::stringAttr(const char* name, const std::string& fallback) const {
    SVGAttribute* a = attribute(name);
    return a ? a->stringValue() : fallback;
}

double FilterPrimitiveRun::floatAttr(const char* name, double fallback) const {
    SVGAttribute* a = attribute(name);
    std::vector<double> numbers;
    if (!a || !a->floatsValue(&numbers) || numbers.empty()) return fallback;
    // These are numbers, not lengths: a percentage or a unit makes the value
    // invalid, and the default holds.
    if (numbers.size() == 1 && a->lengthType() != SVGAttribute::plain) return fallback;
    return numbers[0];
}

double FilterPrimitiveRun::fractionAttr(const char* name, double fallback) const {
    SVGAttribute* a = attribute(name);
    double value = 0;
    return a && a->fractionValue(&value) ? value : fallback;
}

std::vector<double> FilterPrimitiveRun::floatsAttr(const char* name, const std::vector<double>& fallback) const {
    SVGAttribute* a = attribute(name);
    std::vector<double> numbers;
    if (!a || !a->floatsValue(&numbers)) return fallback;
    return numbers;
}

std::pair<double, double> FilterPrimitiveRun::pointAttr(const char* name, std::pair<double, double> fallback) const {
    std::vector<double> numbers = floatsAttr(name, {});
    if (numbers.size() == 1) return {numbers[0] * sx_, numbers[0] * sy_};
    if (numbers.size() == 2) return {numbers[0] * sx_, numbers[1] * sy_};
    return fallback;
}

SVGColor FilterPrimitiveRun::colorAttr(const char* name, const SVGColor& fallback) const {
    SVGAttribute* a = attribute(name);
    SVGPaint* paint = nullptr;
    // The colour is not inherited unless asked for: inherit takes the value
    // the element holding the primitive has, itself or by asking further up.
    const SVGAtom::Name atom = SVGAtom::ToName(name);
    for (SVGNode* holder = node_->parent(); a && holder; holder = holder->parent()) {
        if (SVGParser::StripLeadingTrailingWhitespace(a->rawText()) != "inherit") break;
        a = holder->attributes()->attribute(atom);
    }
    if (!a) return fallback;
    // currentColor is the color property of the primitive, as it inherits it
    // from the filter element and the filter's ancestors.
    if (SVGParser::StripLeadingTrailingWhitespace(a->rawText()) == "currentColor") {
        for (SVGNode* holder = node_; holder; holder = holder->parent()) {
            SVGAttribute* color = holder->attributes()->attribute(atom::color);
            if (color && color->paintValue(&paint) && paint && paint->kind() == SVGPaint::color)
                return paint->colorValue();
        }
        return SVGColor("black");
    }
    if (!a->paintValue(&paint) || !paint || paint->kind() != SVGPaint::color) {
        SVGUtilities::log("feFlood with non-color paint not supported");
        return fallback;
    }
    return paint->colorValue();
}

FilterResult FilterPrimitiveRun::inputImage(const char* name) const {
    SVGAttribute* a = attribute(name);
    if (!a) return previous_;
    const std::string& input = a->stringValue();
    auto found = results_.find(input);
    if (found != results_.end()) return found->second;
    // A name no primitive gave a result is as if none were written; the
    // inputs named by keyword that this run does not make give nothing.
    return IsFilterInputKeyword(input) ? nullptr : previous_;
}

namespace {

// Filters rendering their source on this thread: the filtered node's own leave
// step, or a descendant using the same filter, must not start another run.
thread_local std::set<const SVGFilter*> drawingSource;
// Nodes whose filter source is being rendered: a filter made afresh for each
// drawing (a shorthand) is caught here rather than by its identity.
thread_local std::set<const SVGNode*> nodesDrawingSource;

constexpr double kMaximumSourcePixels = 1 << 24;

// In user-space units a percentage (the default region too) is a share of the
// viewport; in bounding-box units the region is fractions of the box.
GXRect filterRegion(SVGFilter* filter, const GXRect& box, GXSize viewport) {
    if (filter->filterUnits() == 1) {
        const auto& lengths = filter->regionLengths();
        return GXRect(ResolveLength(lengths[0], viewport.width), ResolveLength(lengths[1], viewport.height),
                      ResolveLength(lengths[2], viewport.width), ResolveLength(lengths[3], viewport.height));
    }
    GXRect region = filter->region();
    return GXRect(region.origin.x * box.size.width + box.origin.x, region.origin.y * box.size.height + box.origin.y,
                  region.size.width * box.size.width, region.size.height * box.size.height);
}

// The source rendered at `scale` pixels per unit of the node's user space:
// the node is drawn with its ancestors' transforms and its own, undone by
// `fromUserSpace`, so the bitmap's axes are the node's, however the node is
// turned or skewed on the target.
std::shared_ptr<FilterImage> createSourceGraphic(SVGFilter* filter, SVGNode* node, const GXRect& region, double scale,
                                                 const GXAffineTransform& fromUserSpace) {
    if (drawingSource.count(filter)) return nullptr;
    double pixelsWide = region.size.width * scale, pixelsHigh = region.size.height * scale;
    if (!(pixelsWide >= 1) || !(pixelsHigh >= 1)) return nullptr;
    // A region beyond any sensible drawing is refused rather than allocated.
    if (pixelsWide * pixelsHigh > kMaximumSourcePixels) return nullptr;
    size_t width = static_cast<size_t>(pixelsWide), height = static_cast<size_t>(pixelsHigh);
    SVGDrawBudget::Layer layer(SVGDrawBudget::active(), static_cast<double>(width) * static_cast<double>(height));
    if (layer.refused()) return nullptr;
    std::unique_ptr<GXContext> bitmap = GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    if (!bitmap) return nullptr;
    drawingSource.insert(filter);
    nodesDrawingSource.insert(node);
    bitmap->scaleCTM(scale, scale);
    bitmap->translateCTM(-region.origin.x, -region.origin.y);
    bitmap->concatCTM(fromUserSpace);
    DrawSVGFilterSource(bitmap.get(), node);
    nodesDrawingSource.erase(node);
    drawingSource.erase(filter);
    auto image = std::make_shared<FilterImage>(width, height, FilterImage::Unwritten{});
    const uint8_t* data = bitmap->data();
    for (size_t row = 0; row < height; ++row)
        std::copy(data + row * bitmap->bytesPerRow(), data + row * bitmap->bytesPerRow() + width * 4,
                  image->pixels.data() + row * width * 4);
    return image;
}

// Pixels per unit of the node's user space: the context's resolution there,
// within sensible limits, so that each of the run's images holds at most
// `imagePixels`.
double filterScale(const GXContext* context, const GXRect& region, double imagePixels) {
    double scale = ContextResolution(context);
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    scale = std::clamp(scale, 0.125, 16.0);
    double area = region.size.width * region.size.height * scale * scale;
    if (std::isfinite(area) && area > imagePixels) scale *= std::sqrt(imagePixels / area);
    return scale;
}

// The images a run may keep at once: the source, its alpha, the previous
// result, the one being made, and every named result.
double imagesKept(SVGFilter* primitives) {
    std::set<std::string> names;
    for (SVGNode* child : primitives->children()) {
        auto* primitive = dynamic_cast<SVGFilterPrimitive*>(child);
        SVGAttribute* named = primitive ? primitive->attributes()->attribute(SVGAtom::ToName("result")) : nullptr;
        if (named) names.insert(named->stringValue());
    }
    return static_cast<double>(names.size() + 4);
}

// The most pixels one image of the run may have: a large region is rendered
// coarser rather than beyond what the drawing may hold, its source bitmap
// included while it is drawn.
double imagePixelsAllowed(double images) {
    SVGDrawBudget* budget = SVGDrawBudget::active();
    double left = budget ? budget->pixelsLeftToHold() / (images + 1) : kMaximumSourcePixels;
    return std::min(kMaximumSourcePixels, left);
}

FilterOutput runPrimitive(const FilterPrimitiveRun& run, SVGAtom::Name primitive) {
    switch (primitive) {
    case atom::feFlood: return RunFlood(run);
    case atom::feOffset: return RunOffset(run);
    case atom::feGaussianBlur: return RunGaussianBlur(run);
    case atom::feBlend: return RunBlend(run);
    case atom::feComposite: return RunComposite(run);
    case atom::feConvolveMatrix: return RunConvolveMatrix(run);
    default: return nullptr;
    }
}

// The work of one primitive in pixel visits over an image of `pixels`: a
// convolution visits its whole kernel for every pixel, a blur makes three
// passes each way.
double primitiveCost(SVGFilterPrimitive* primitive, double pixels) {
    switch (primitive->primitive()) {
    case atom::feConvolveMatrix: {
        static const SVGAtom::Name kernelMatrix = SVGAtom::ToName("kernelMatrix");
        SVGAttribute* kernel = primitive->attributes()->attribute(kernelMatrix);
        std::vector<double> numbers;
        if (kernel) kernel->floatsValue(&numbers);
        return pixels * static_cast<double>(std::max<size_t>(1, numbers.size()));
    }
    case atom::feGaussianBlur: return pixels * 6;
    default: return pixels;
    }
}

// The whole chain is charged before its source is rendered: a chain the
// budget cannot carry draws nothing, at no cost, rather than a partial result.
bool chargeFilterChain(SVGFilter* filter, const GXRect& source, double scale) {
    double pixels = std::floor(source.size.width * scale) * std::floor(source.size.height * scale);
    double cost = 0;
    for (SVGNode* child : filter->children())
        if (auto* primitive = dynamic_cast<SVGFilterPrimitive*>(child)) cost += primitiveCost(primitive, pixels);
    return SVGDrawChargePixels(cost);
}

// The source's alpha alone, made only for a filter that reads it.
std::shared_ptr<FilterImage> sourceAlpha(const FilterImage& graphic) {
    auto alpha = std::make_shared<FilterImage>(graphic.width, graphic.height, FilterImage::Unwritten{});
    const uint8_t* from = graphic.pixels.data();
    uint8_t* to = alpha->pixels.data();
    for (size_t i = 0; i < alpha->pixels.size(); i += 4) {
        to[i] = to[i + 1] = to[i + 2] = 0;
        to[i + 3] = from[i + 3];
    }
    return alpha;
}

bool readsInput(SVGFilter* primitives, const char* name) {
    for (SVGNode* child : primitives->children()) {
        auto* primitive = dynamic_cast<SVGFilterPrimitive*>(child);
        if (!primitive) continue;
        for (const char* input : PrimitiveInputNames(primitive->primitive())) {
            SVGAttribute* named = primitive->attributes()->attribute(SVGAtom::ToName(input));
            if (named && named->stringValue() == name) return true;
        }
    }
    return false;
}

// How far, in the node's user units, the chain can carry a pixel's content:
// offsets move it, blurs spread it about three deviations, convolutions by
// their kernel's side. Any other primitive works pixel by pixel.
double contentReach(SVGFilter* primitives, const GXSize& unitsPerLength, double pixelsPerUnit) {
    const double longer = std::max(unitsPerLength.width, unitsPerLength.height);
    double reach = 0;
    for (SVGNode* child : primitives->children()) {
        auto* primitive = dynamic_cast<SVGFilterPrimitive*>(child);
        if (!primitive) continue;
        const auto numbers = [primitive](const char* name) {
            std::vector<double> values;
            SVGAttribute* attribute = primitive->attributes()->attribute(SVGAtom::ToName(name));
            if (attribute) attribute->floatsValue(&values);
            double largest = 0;
            for (double value : values)
                if (std::isfinite(value)) largest = std::max(largest, std::fabs(value));
            return largest;
        };
        switch (primitive->primitive()) {
        case atom::feOffset: reach += std::hypot(numbers("dx"), numbers("dy")) * longer; break;
        case atom::feGaussianBlur: reach += 3 * numbers("stdDeviation") * longer; break;
        case atom::feConvolveMatrix: reach += (std::max(numbers("order"), 3.0) + 1) / pixelsPerUnit; break;
        default: break;
        }
    }
    return reach;
}

// The part of a filter region that can show on the context: what lies on its
// pixels, widened by how far the chain can carry content onto them. A region
// far larger than the context (a filter on an element mostly out of view, or
// huge region lengths) is then rendered at full resolution over what shows,
// rather than coarsely over all of it.
GXRect visiblePartOfRegion(const GXContext* context, const GXRect& region, double reach) {
    const GXAffineTransform toBase = context->ctm();
    if (!(std::fabs(toBase.a * toBase.d - toBase.b * toBase.c) > 0) || !std::isfinite(reach)) return region;
    GXRect shown = toBase.inverted().apply(
        GXRect(0, 0, static_cast<double>(context->width()), static_cast<double>(context->height())));
    const double margin = reach + 2 / ContextResolution(context);
    shown = shown.insetBy(-margin, -margin);
    GXRect visible = region.intersection(shown);
    return visible.isNull() ? GXRect(region.origin, GXSize(0, 0)) : visible;
}

// What lies on the context beneath the filter region as the filter runs, in
// the layout of the filter's images (row 0 at the region's top in the node's
// user space, `scale` pixels a unit): the backdrop a background input reads.
// Transparent where the context has no pixels to read.
std::shared_ptr<FilterImage> backdrop(GXContext* context, const GXRect& region, double scale, size_t width,
                                      size_t height, bool alphaOnly) {
    auto image = std::make_shared<FilterImage>(width, height);
    const uint8_t* data = context->isGray() || context->isAlphaOnly() ? nullptr : context->data();
    if (!data) return image;
    const GXAffineTransform toBase = context->ctm();
    const long baseWidth = static_cast<long>(context->width()), baseHeight = static_cast<long>(context->height());
    for (size_t row = 0; row < height; ++row) {
        // The images are stored with the region's largest y first.
        const double y = region.origin.y + (static_cast<double>(height - row) - 0.5) / scale;
        for (size_t column = 0; column < width; ++column) {
            const double x = region.origin.x + (static_cast<double>(column) + 0.5) / scale;
            const GXPoint base = toBase.apply(GXPoint(x, y));
            if (!(base.x >= 0 && base.y >= 0)) continue;
            const long baseColumn = static_cast<long>(base.x);
            const long baseRow = baseHeight - 1 - static_cast<long>(base.y);
            if (baseColumn >= baseWidth || baseRow < 0) continue;
            const uint8_t* from = data + static_cast<size_t>(baseRow) * context->bytesPerRow() + baseColumn * 4;
            uint8_t* to = image->at(column, row);
            if (alphaOnly) to[3] = from[3];
            else std::copy(from, from + 4, to);
        }
    }
    return image;
}

} // namespace

void DrawFilter(GXContext* context, SVGFilter* written, SVGNode* node, GXSize viewport) {
    EffectiveFilter effective = ResolveFilterReferences(written);
    // A filter element without primitives makes its element transparent, and
    // so does a reference that names no filter element (it holds an empty
    // filter): the element is not drawn as its author did not mean it.
    if (effective.primitives->children().empty()) return;
    SVGFilter* filter = effective.settings.get();
    // The filter runs in the node's own user space, where its region, flood
    // and offsets are laid: a rotated or skewed node turns them with it. The
    // context is still in that space (the node's transform is in force).
    GXRect localBox = SVGNodeObjectBoundingBox(node);
    GXAffineTransform toTarget = node->transform().concat(node->ancestorTransforms(nullptr));
    if (!(std::fabs(toTarget.a * toTarget.d - toTarget.b * toTarget.c) > 0)) return;
    const GXSize unitsPerLength = filter->primitiveUnits() == 0 ? localBox.size : GXSize(1, 1);
    GXRect region = visiblePartOfRegion(context, filterRegion(filter, localBox, viewport),
                                        contentReach(effective.primitives, unitsPerLength, ContextResolution(context)));
    // A region without area (a negative or zero side, or none at all) shows
    // nothing of the element; it is no work either, so the rest of the
    // drawing goes on.
    if (!(region.size.width > 0) || !(region.size.height > 0)) return;
    // Rendered at the context's resolution, so a filtered element stays sharp
    // when the document is drawn large; lengths of the primitives scale along.
    const double images = imagesKept(effective.primitives);
    double scale = filterScale(context, region, imagePixelsAllowed(images));
    if (drawingSource.count(written) || nodesDrawingSource.count(node) ||
        !chargeFilterChain(effective.primitives, region, scale))
        return;
    // Held while the run lasts; a drawing whose memory is all but taken stops
    // here rather than rendering the filter at next to no resolution.
    const double imagePixels = std::floor(region.size.width * scale) * std::floor(region.size.height * scale);
    SVGDrawBudget::Hold kept(SVGDrawBudget::active(),
                             std::max(imagePixels, SVGDrawBudget::kMinimumLayerPixels) * images);
    if (kept.refused()) return;
    std::shared_ptr<FilterImage> graphic = createSourceGraphic(written, node, region, scale, toTarget.inverted());
    if (!graphic) return;
    std::map<std::string, FilterResult> results{{"SourceGraphic", graphic}};
    if (readsInput(effective.primitives, "SourceAlpha")) results["SourceAlpha"] = sourceAlpha(*graphic);
    // The background inputs are what the context holds beneath the region as
    // the filter runs: everything drawn before the element, in the layer it
    // is drawn into.
    for (const char* background : {"BackgroundImage", "BackgroundAlpha"}) {
        if (readsInput(effective.primitives, background))
            results[background] = backdrop(context, region, scale, graphic->width, graphic->height,
                                           std::string_view(background) == "BackgroundAlpha");
    }
    FilterResult previous = graphic;
    double sx = scale, sy = scale;
    if (filter->primitiveUnits() == 0) {
        sx *= localBox.size.width;
        sy *= localBox.size.height;
    }
    for (SVGNode* child : effective.primitives->children()) {
        auto* primitive = dynamic_cast<SVGFilterPrimitive*>(child);
        if (!primitive) continue;
        FilterPrimitiveRun run(primitive, results, previous, graphic->width, graphic->height, sx, sy, scale);
        FilterOutput result = runPrimitive(run, primitive->primitive());
        if (result) {
            // Without subregion attributes a primitive covers what its inputs
            // cover; a flood, which has none, covers the region.
            GXRect inputs = GXRect::null();
            for (const char* input : PrimitiveInputNames(primitive->primitive())) {
                FilterResult image = run.inputImage(input);
                inputs = inputs.unionWith(image && image->subregion ? *image->subregion : region);
            }
            if (inputs.isNull()) inputs = region;
            std::optional<GXRect> subregion = PrimitiveSubregion(primitive, filter, inputs, localBox, viewport);
            if (!subregion && inputs != region) subregion = inputs;
            if (subregion) CropToSubregion(*result, *subregion, region, scale);
        }
        SVGAttribute* named = primitive->attributes()->attribute(SVGAtom::ToName("result"));
        std::string name = named ? named->stringValue() : std::string();
        if (!name.empty() && !IsFilterInputKeyword(name)) results[name] = result;
        previous = result;
    }
    if (!previous) return;
    // The last result's pixels go to the image as they are when nothing else
    // holds them; otherwise they are copied.
    results.clear();
    graphic.reset();
    std::vector<uint8_t> pixels;
    if (previous.use_count() == 1) pixels = std::move(const_cast<FilterImage&>(*previous).pixels);
    else pixels.assign(previous->pixels.begin(), previous->pixels.end());
    GXImage image = GXImage::makeWithBitmap(previous->width, previous->height, 8, previous->width * 4,
                                            GXColorSpace::sRGB(), GXBitmapInfo{}, std::move(pixels));
    context->drawImage(GXRect(region.origin.x, region.origin.y, previous->width / scale, previous->height / scale),
                       image);
}

} // namespace scalvex
