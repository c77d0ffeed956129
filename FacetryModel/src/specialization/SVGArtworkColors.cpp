/*
 * Extracts the colors of SVG fills and strokes, uses them to tell whether artwork is entirely near
 * white, and parses an SVG asset into a document. The near-white test walks the node tree and asks
 * for the colors of each shape's two paint attributes, keeping its verdict in a small state object
 * passed through the walk's context pointer. Paints that are neither plain colors nor gradients
 * contribute nothing.
 */
#include <FacetryModel/SVGArtworkColors.h>

#include <DKFoundation/DKBase.h>
#include <Scalvex/SCXAttribute.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>
#include <Scalvex/SCXNode.h>
#include <Scalvex/SCXPaint.h>
#include <Scalvex/SCXValueEditing.h>

#include <memory>

namespace facetry {

namespace {

constexpr double nearWhiteLightness = 0.85;
// The colour-space number the SVG reader takes for Display P3.
constexpr int64_t svgDisplayP3 = 1;

std::optional<IconColor> convertedColor(SCXColor color) {
    // The release function serves as the deleter, so the created color is freed on both ways out.
    const std::unique_ptr<GXColor, decltype(&SCXGXColorRelease)> gxColor(SCXColorCreateGXColor(color),
                                                                         &SCXGXColorRelease);
    if (!gxColor) return std::nullopt;
    return IconColor::fromGXColor(*gxColor);
}

// Lives for a single walk, and looks up the two atoms once so that they are not looked up again at
// each node.
struct NearWhiteWalk {
    bool onlyNearWhite = true;
    SCXAtom fill = SCXAtomFromString("fill");
    SCXAtom stroke = SCXAtomFromString("stroke");
};

void visitNode(SCXNodeRef node, SCXNodeEnumerateAction action, bool* stop, void* context) {
    // Groups and other node types are passed over, and acting only on entry keeps a shape from
    // being examined again when the walk leaves it.
    if (action != kSCXNodeEnter || SCXNodeGetType(node) != kSCXNodeTypeShape) return;
    auto& walk = *static_cast<NearWhiteWalk*>(context);
    std::vector<IconColor> colors = colorsOfSVGPaintAttribute(SCXNodeFindAttribute(node, walk.fill));
    const auto strokeColors = colorsOfSVGPaintAttribute(SCXNodeFindAttribute(node, walk.stroke));
    colors.insert(colors.end(), strokeColors.begin(), strokeColors.end());
    for (const auto& color : colors) {
        if (color.lightness() < nearWhiteLightness) {
            // One darker color settles the answer, so the walk is told to end; the flag is never
            // set back to true.
            walk.onlyNearWhite = false;
            *stop = true;
        }
    }
}

} // namespace

std::vector<IconColor> colorsOfSVGPaintAttribute(SCXAttributeRef attribute) {
    if (!attribute) return {};
    // Kept apart from the paint variable, which the attribute call may point at another paint, so
    // that the final release matches this creation.
    const SCXPaintRef created = SCXPaintCreateNone();
    SCXPaintRef paint = created;
    std::vector<IconColor> colors;
    if (SCXAttributeGetPaint(attribute, &paint) && paint) {
        switch (SCXPaintGetType(paint)) {
        case kSCXPaintTypeColor:
            if (auto color = convertedColor(SCXPaintGetColor(paint))) colors.push_back(*color);
            break;
        case kSCXPaintTypeGradient:
            if (SCXGradientRef gradient = SCXPaintGetGradient(paint)) {
                const size_t count = SCXGradientGetNumberOfStops(gradient);
                for (size_t index = 0; index < count; ++index) {
                    SCXGradientStopRef stop = SCXGradientGetStop(gradient, index);
                    // Missing stops and colors that cannot be converted are skipped, so the result
                    // may be shorter than the number of stops.
                    if (!stop) continue;
                    if (auto color = convertedColor(SCXGradientStopGetColor(stop))) colors.push_back(*color);
                }
            }
            break;
        default: break;
        }
    }
    SCXPaintRelease(created);
    return colors;
}

// Looks for a counterexample, so a document with no root, or with no colors to find, answers true.
bool svgDocumentHasOnlyNearWhiteColors(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return true;
    NearWhiteWalk walk;
    SCXNodeEnumerate(root, visitNode, &walk);
    return walk.onlyNearWhite;
}

// Returns null when the variant resolved for the context is not SVG, so callers must check before
// using the document.
DKRef<SCXDocumentRef> parsedSVGDocument(const AssetFile& asset, const AssetFile::ResolutionContext& context) {
    const auto [variant, resolved] = asset.resolvedVariant(context);
    if (resolved.assumedFileType != AssetFileType::svg) return nullptr;
    DKRef<DKDictionaryRef> options;
    // The color space option is passed only when the resolved variant assumes one; otherwise the
    // parser receives null options.
    if (resolved.assumedSVGColorSpace) {
        auto number = DKRef<DKNumberRef>::adopt(DKNumberCreateWithInt64(svgDisplayP3));
        const DKTypeRef keys[] = {SCXDocumentOptionPreferredColorSpaceKey};
        const DKTypeRef values[] = {number.get()};
        options = DKRef<DKDictionaryRef>::adopt(DKDictionaryCreate(keys, values, 1));
    }
    const auto& data = variant->data();
    auto bytes = DKRef<DKDataRef>::adopt(DKDataCreate(data.data(), DKIndex(data.size())));
    return DKRef<SCXDocumentRef>::adopt(SCXDocumentCreateFromData(bytes.get(), options.get()));
}

} // namespace facetry
