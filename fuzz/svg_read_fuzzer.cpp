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

} // namespace

// An input that starts with the byte 1 is read in strict mode with a style
// variable set, so the option paths are fuzzed too; the byte is not read as SVG.
DKDictionaryRef createOptions() {
    DKStringRef name = DKStringCreateWithCString("--a");
    DKStringRef value = DKStringCreateWithCString("red");
    DKTypeRef variableKeys[] = {name};
    DKTypeRef variableValues[] = {value};
    DKDictionaryRef variables = DKDictionaryCreate(variableKeys, variableValues, 1);
    DKNumberRef level = DKNumberCreateWithInt64(1);
    DKTypeRef keys[] = {SCXDocumentOptionStrictKey, SCXDocumentCreateOptionVariablesKey,
                        SCXDocumentOptionSecurityLevelKey};
    DKTypeRef values[] = {kDKBooleanTrue, variables, level};
    DKDictionaryRef options = DKDictionaryCreate(keys, values, 3);
    DKRelease(level);
    DKRelease(variables);
    DKRelease(value);
    DKRelease(name);
    return options;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const DKDictionaryRef options = createOptions();
    bool withOptions = size > 0 && bytes[0] == 1;
    if (withOptions) {
        ++bytes;
        --size;
    }
    DKDataRef data = DKDataCreate(bytes, static_cast<DKIndex>(size));
    SCXDocumentRef document = SCXDocumentCreateFromData(data, withOptions ? options : nullptr);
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
