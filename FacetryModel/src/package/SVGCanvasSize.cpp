/*
 * Parses SVG bytes with the Scalvex framework just long enough to read the canvas size.
 */
#include "SVGCanvasSize.h"

#include <DKFoundation/DKBase.h>
#include <Scalvex/SCXDocument.h>

namespace facetry::detail {

std::optional<GXSize> svgCanvasSize(std::span<const std::uint8_t> data) {
    auto bytes = DKRef<DKDataRef>::adopt(DKDataCreate(data.data(), DKIndex(data.size())));
    SCXDocumentRef document = SCXDocumentCreateFromData(bytes.get(), nullptr);
    if (!document) return std::nullopt;
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    // The size is already copied into width and height, so the document can go; the failure path
    // above has no document to release.
    SCXDocumentRelease(document);
    return GXSize{width, height};
}

} // namespace facetry::detail
