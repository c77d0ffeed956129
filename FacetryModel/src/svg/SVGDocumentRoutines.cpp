/*
 * Reads geometry from parsed SVG documents, mirrors them in place, and turns them into images or
 * bytes. The path routine relies on the view box and canvas size to bring the outline to canvas
 * scale, and the mirroring routine uses the canvas width to place its flip. Objects obtained from
 * create and copy calls are held by owning wrappers or released by hand, so early returns do not
 * leak them.
 */
#include <FacetryModel/SVGDocumentRoutines.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

#include <DKFoundation/DKBase.h>
#include <FacetryModel/GraphicsRoutines.h>
#include <Scalvex/SCXAttribute.h>
#include <Scalvex/SCXDocument.h>
#include <Scalvex/SCXDocumentEditing.h>
#include <Scalvex/SCXDraw.h>
#include <Scalvex/SCXNode.h>
#include <Scalvex/SCXNodeEditing.h>
#include <Scalvex/SCXValueEditing.h>

#include "../diagnostics/ShortestDecimal.h"

namespace facetry {

// Returns nothing unless the attribute holds exactly four complete numbers, so callers cannot tell
// a missing view box from a malformed one.
std::optional<GXRect> svgDocumentViewBox(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return std::nullopt;
    SCXAttributeRef attribute = SCXNodeFindAttribute(root, SCXAtomFromString("viewBox"));
    if (!attribute) return std::nullopt;
    auto text = DKRef<DKStringRef>::adopt(SCXAttributeCopyString(attribute));
    if (!text) return std::nullopt;
    const std::string_view value(DKStringGetCStringPtr(text.get()),
                                 static_cast<size_t>(DKStringGetByteLength(text.get())));
    std::vector<double> numbers;
    // A missing next space is clamped to the end of the text, so the last field is handled like
    // the others; start then becomes size + 1 and the loop ends. Repeated spaces produce empty
    // fields, which are skipped.
    for (size_t start = 0; start <= value.size();) {
        const size_t end = std::min(value.find(' ', start), value.size());
        const std::string_view field = value.substr(start, end - start);
        if (!field.empty()) {
            double number = 0;
            const auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), number);
            // The number must use up the whole field: "24" passes, while "24px" stops at the p and
            // rejects the entire view box.
            if (error != std::errc() || rest != field.data() + field.size()) return std::nullopt;
            numbers.push_back(number);
        }
        start = end + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return GXRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::optional<GXPath> svgDocumentCompoundPath(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return std::nullopt;
    // The created path is owned here, and callers receive a copy of it or a transformed path.
    const std::unique_ptr<GXPath> built(SCXNodeCreateCompoundGXPath(root, nullptr));
    if (!built) return std::nullopt;
    const auto viewBox = svgDocumentViewBox(document);
    if (!viewBox) return *built;
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    if (viewBox->size.width < width || viewBox->size.height < height) {
        // The smaller ratio keeps the proportions and fits both dimensions. A 24 by 24 view box on
        // a 48 by 96 canvas has ratios 2 and 4, so the path is scaled by 2.
        const double s = std::min(width / viewBox->size.width, height / viewBox->size.height);
        return built->transformed(
            GXAffineTransform::identity().scaledBy(s, s).translatedBy(-viewBox->origin.x, -viewBox->origin.y));
    }
    return *built;
}

// The scale applies first and the translation then moves the result back onto the canvas, so x
// becomes width - x. On a canvas 100 wide, a point at 10 lands at 90.
std::string svgMirroringTransform(double canvasWidth) {
    return "translate(" + shortestDecimalWithFraction(canvasWidth) + ", 0) scale(-1, 1)";
}

// Moves the root's children into a new group that carries the flip, so transforms on the children
// themselves stay as they are. The root keeps its own attributes, and a document without a root is
// left unchanged.
void mirrorSVGDocument(SCXDocumentRef document) {
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    if (!root) return;
    auto name = DKRef<DKStringRef>::adopt(DKStringCreateWithCString("g"));
    const auto group =
        std::unique_ptr<const SCXOpaqueNode, void (*)(SCXNodeRef)>(SCXNodeCreate(name.get()), SCXNodeRelease);
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    auto text = DKRef<DKStringRef>::adopt(DKStringCreateWithCString(svgMirroringTransform(width).c_str()));
    if (SCXAttributeRef transform = SCXAttributeCreateWithString(SCXAtomFromString("transform"), text.get())) {
        SCXNodeSetAttribute(group.get(), transform);
        SCXAttributeRelease(transform);
    }
    // Taking the first child each time keeps the children in order, and with it the order in which
    // they are painted.
    while (SCXNodeGetChildCount(root) > 0) {
        // The child is kept alive across its removal from the root.
        SCXNodeRef child = SCXNodeRetain(SCXNodeGetChildAtIndex(root, 0));
        SCXNodeRemoveChildAtIndex(root, 0);
        SCXNodeAddChild(group.get(), child);
        SCXNodeRelease(child);
    }
    // Attached only once the root is empty; added earlier, the group would be picked up by the
    // loop as one of the children to move.
    SCXNodeAddChild(root, group.get());
}

GXSize svgDocumentCanvasSize(SCXDocumentRef document) {
    double width = 0, height = 0;
    SCXDocumentGetCanvasSize(document, &width, &height);
    return GXSize(width, height);
}

std::optional<GXImage> rasterisedSVGDocument(SCXDocumentRef document) {
    return renderBitmapImage(svgDocumentCanvasSize(document), 1,
                             [&](GXContext& context) { GXContextDrawSVGDocument(&context, document); });
}

// The bytes are copied out because the buffer is released on return. If nothing was written, the
// result is empty.
std::vector<std::uint8_t> svgDocumentData(SCXDocumentRef document) {
    auto data = DKRef<DKMutableDataRef>::adopt(DKDataCreateMutable());
    SCXDocumentWriteToData(document, data.get(), nullptr);
    const auto* bytes = DKDataGetBytePtr(data.get());
    const auto length = static_cast<size_t>(DKDataGetLength(data.get()));
    if (!bytes || length == 0) return {};
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

} // namespace facetry
