// Feeds arbitrary bytes to the SVG reader and walks what it reads the way the
// rest of the suite does: bounding boxes, outlines and attribute texts.

#include <Scalvex/Scalvex.h>

#include <cstddef>
#include <cstdint>

namespace {

void walk(SCXNodeRef node, SCXNodeEnumerateAction action, bool*, void*) {
    if (action != kSCXNodeEnter) return;
    SCXAttributeMapRef map = SCXNodeGetAttributeMap(node);
    for (SCXAtom name : {SCXAtomFromString("fill"), SCXAtomFromString("d"), SCXAtomFromString("transform")}) {
        SCXAttributeRef attribute = SCXAttributeMapGetAttribute(map, name);
        DKRelease(SCXAttributeCopyString(attribute));
        double value = 0;
        SCXAttributeGetFloat(attribute, &value);
    }
    SCXNodeGetBoundingBoxWithOptions(node, nullptr, kSCXNodeBoundingBoxWithVisibleStroke);
    if (SCXPathRef path = SCXShapeNodeGetPath(node)) delete SCXPathCreateGXPath(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    DKDataRef data = DKDataCreate(bytes, static_cast<DKIndex>(size));
    SCXDocumentRef document = SCXDocumentCreateFromData(data, nullptr);
    if (document) {
        SCXNodeRef root = SCXDocumentGetRootNode(document);
        SCXNodeEnumerate(root, walk, nullptr);
        delete SCXNodeCreateCompoundGXPath(root, nullptr);
        double width = 0, height = 0;
        SCXDocumentGetCanvasSize(document, &width, &height);
        SCXDocumentRelease(document);
    }
    DKRelease(data);
    return 0;
}
