// Rendering a mask's content into a grey coverage image for the masked node.

#include <cmath>
#include <set>

#include "draw/SVGDraw.h"
#include "log/SVGUtilities.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGRendering.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGPath.h"

namespace scalvex {

namespace {

// Masks whose content is being rendered on this thread: a mask reached from its
// own content gives no mask instead of recursing.
thread_local std::set<const SVGMask*> creatingMasks;

constexpr double kMaximumMaskPixels = 1 << 22;

// A region length: in user space a percentage is a share of the viewport's
// extent, in bounding-box units a share of the box (a fraction).
double lengthAttribute(SVGMask* mask, SVGAtom::Name name, double fallback, double reference) {
    SVGAttribute* attribute = mask->attributes()->attribute(name);
    if (!attribute) return fallback * reference;
    SCXLength length{};
    if (!attribute->lengthValue(&length) || std::isnan(length.value)) {
        const char* text = SVGAtom::ToString(name);
        SVGUtilities::error("SVGMask: Attribute parse error: %s", text ? text : "");
        return fallback * reference;
    }
    return ResolveLength(length, reference);
}

} // namespace

std::optional<SVGMaskImage> CreateMaskImage(SVGMask* mask, SVGNode* node, double resolution, GXSize viewport) {
    if (creatingMasks.count(mask)) return std::nullopt;
    GXRect box = SVGNodeObjectBoundingBox(node);
    GXSize base = mask->userSpaceUnits() ? viewport : GXSize(1, 1);
    double x = lengthAttribute(mask, atom::x, -0.1, base.width), y = lengthAttribute(mask, atom::y, -0.1, base.height);
    double width = lengthAttribute(mask, atom::width, 1.2, base.width);
    double height = lengthAttribute(mask, atom::height, 1.2, base.height);
    GXRect region = mask->userSpaceUnits()
                        ? GXRect(x, y, width, height)
                        : GXRect(box.origin.x + x * box.size.width, box.origin.y + y * box.size.height,
                                 width * box.size.width, height * box.size.height);
    if (!(region.size.width > 0) || !(region.size.height > 0)) return std::nullopt;
    double scale = std::isfinite(resolution) && resolution > 1 ? std::min(resolution, 16.0) : 1.0;
    // A region written far larger than anything drawn is rendered coarser rather
    // than allocated whole.
    double area = region.size.width * scale * region.size.height * scale;
    if (!std::isfinite(area)) return std::nullopt;
    if (area > kMaximumMaskPixels) scale *= std::sqrt(kMaximumMaskPixels / area);
    size_t pixelsWide = std::max<size_t>(1, static_cast<size_t>(std::ceil(region.size.width * scale)));
    size_t pixelsHigh = std::max<size_t>(1, static_cast<size_t>(std::ceil(region.size.height * scale)));
    SVGDrawBudget::Layer layer(SVGDrawBudget::active(),
                               static_cast<double>(pixelsWide) * static_cast<double>(pixelsHigh));
    if (layer.refused()) return std::nullopt;
    std::unique_ptr<GXContext> content = GXContext::makeBitmap(pixelsWide, pixelsHigh, GXColorSpace::sRGB());
    if (!content) return std::nullopt;

    creatingMasks.insert(mask);
    content->scaleCTM(pixelsWide / region.size.width, pixelsHigh / region.size.height);
    content->translateCTM(-region.origin.x, -region.origin.y);
    if (!mask->contentUserSpaceUnits())
        content->concatCTM(GXAffineTransform(box.size.width, 0, 0, box.size.height, box.origin.x, box.origin.y));
    DrawSVGDefinitionNode(content.get(), mask);
    creatingMasks.erase(mask);

    // Luminance of the premultiplied colour (the content composited over
    // black), or for an alpha mask the content's opacity.
    const bool byAlpha = SVGNodeMasksByAlpha(mask);
    const uint8_t* pixels = content->data();
    size_t stride = content->bytesPerRow();
    std::vector<uint8_t> grey(pixelsWide * pixelsHigh);
    for (size_t row = 0; row < pixelsHigh; ++row) {
        const uint8_t* in = pixels + row * stride;
        uint8_t* out = grey.data() + row * pixelsWide;
        for (size_t column = 0; column < pixelsWide; ++column, in += 4) {
            // B, G, R, A in memory.
            if (byAlpha) {
                out[column] = in[3];
                continue;
            }
            // The weights in 16-bit fixed point sum to 65535, so white stays 255.
            const uint32_t luminance = 13926u * in[2] + 46884u * in[1] + 4725u * in[0];
            out[column] = static_cast<uint8_t>((luminance + 32768u) >> 16);
        }
    }
    GXImage image = GXImage::makeWithBitmap(pixelsWide, pixelsHigh, 8, pixelsWide, GXColorSpace::deviceGray(),
                                            GXBitmapInfo{GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder},
                                            std::move(grey));
    return SVGMaskImage{std::move(image), region};
}

std::optional<SVGMaskImage> CreateMaskImage(SVGMask* mask, SVGNode* node) {
    return CreateMaskImage(mask, node, 1.0, GXSize(1, 1));
}

} // namespace scalvex
