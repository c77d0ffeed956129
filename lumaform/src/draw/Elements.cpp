/*
 * Finds the canvas box of an element and draws its contents stretched to fill that box. Both steps
 * take the contents' own size from contentsSize(), which gives none when there is neither a
 * document nor a bitmap: an element without bounds then has no box, and one with bounds paints
 * nothing.
 */
#include "draw/Elements.h"

#include <cmath>

#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDraw.h>

namespace lmf {

namespace {

std::optional<GXSize> contentsSize(const Icon::Element::Contents& contents) {
    if (const SCXOpaqueDocument* document = contents.svgDocument()) {
        double width = 0, height = 0;
        SCXDocumentGetCanvasSize(document, &width, &height);
        // Written as negations so that a NaN size is turned away along with zero and negative
        // ones; drawContents() divides by both.
        if (!(width > 0) || !(height > 0)) return std::nullopt;
        return GXSize(width, height);
    }
    if (const GXImage* bitmap = contents.bitmap()) return bitmap->size();
    return std::nullopt;
}

void drawContents(GXContext& context, const Icon::Element::Contents& contents, const GXRect& box) {
    const auto size = contentsSize(contents);
    if (!size) return;
    context.saveGState();
    // Both kinds of contents draw y-up from their own origin; turn them so their
    // top row lands at the top of the box.
    context.translateCTM(box.origin.x, box.origin.y + box.size.height);
    // The two scales are independent, so proportions are not kept. Contents of 100 by 50 in a box
    // 200 by 200 at y 10 get scales 2 and -4 from y 210: their y 0 lands at 210, their y 50 at 10.
    context.scaleCTM(box.size.width / size->width, -box.size.height / size->height);
    if (const SCXOpaqueDocument* document = contents.svgDocument()) {
        GXContextDrawSVGDocument(&context, document);
    } else if (const GXImage* bitmap = contents.bitmap()) {
        context.setInterpolationQuality(GXInterpolationQuality::high);
        context.drawImage(GXRect(GXPoint(0, 0), *size), *bitmap);
    }
    context.restoreGState();
}

} // namespace

std::optional<GXRect> elementBox(const Icon::Element& element) {
    if (element.bounds) {
        const GXRect box = element.bounds->standardized();
        if (box.isEmpty() || !std::isfinite(box.size.width) || !std::isfinite(box.size.height)) return std::nullopt;
        return box;
    }
    const auto size = contentsSize(element.contents);
    if (!size) return std::nullopt;
    return GXRect(GXPoint(0, 0), *size);
}

void paintContents(GXContext& context, const Icon::Element& element, const GXRect& box) {
    drawContents(context, element.contents, box);
}

} // namespace lmf
