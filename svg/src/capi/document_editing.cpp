/*
 * Creates documents from a size, a URL or a data provider, writes them back out, and edits what
 * belongs to the document as a whole: named styles, definitions, its canvas and its preferred
 * colour space. The loading calls share one sequence of allocate, read, then validate sizes, and
 * release the half-built document if reading fails. Definitions are kept by the root node, so
 * those calls do nothing or return null when there is no root. Colours handed out are first
 * resolved against the document's preferred space.
 */
#include "Scalvex/SCXDocumentEditing.h"

#include <string>

#include "Scalvex/SCXDocument.h"
#include "canvas/SVGCanvas.h"
#include "capi/Handles.h"
#include "nodes/SVGGradient.h"
#include "operations/SVGDocumentOperations.h"
#include "parsers/SVGPaint.h"

using namespace scalvex;

const DKStringRef kSCXPacked = DKStringMakeConstant("kSCXPacked");
const DKStringRef kSCXOmitHeaders = DKStringMakeConstant("kSCXOmitHeaders");

namespace {

SVGDocument* documentOf(SCXDocumentRef ref) { return ObjectFromRef<SVGDocument>(ref); }

// The pointer is borrowed from the string, so it must not be used after the string is released.
const char* cString(DKStringRef string) { return string ? DKStringGetCStringPtr(string) : nullptr; }

// Only the tag of an untagged colour changes; its components are not converted. It takes the
// document's preferred space, or sRGB when there is no document, while a colour that already names
// a space keeps it.
SCXColor colorInDocument(SCXDocumentRef document, const SVGColor& color) {
    SCXColor result = color.toSCXColor(true);
    if (result.colorSpace == kSCXColorSpaceUntagged) {
        SVGDocument* object = documentOf(document);
        result.colorSpace = object ? object->preferredColorSpace() : kSCXColorSpaceSRGB;
    }
    return result;
}

} // namespace

// A new document already has a root node, so the size can be set at once. The caller owns the
// result and must release it.
SCXDocumentRef SCXDocumentCreate(double width, double height) {
    auto* document = new SVGDocument();
    document->rootNode()->setSize(GXSize(width, height));
    return RefFromObject<SCXDocumentRef>(document);
}

SCXDocumentRef SCXDocumentCreateFromURL(DKURLRef url, DKDictionaryRef options) {
    // Checked before anything is allocated, so this exit has nothing to release.
    if (!url) return nullptr;
    auto* document = new SVGDocument();
    std::unique_ptr<SVGReaderOptions> readOptions = CreateReadOptions(options);
    if (!ReadDocumentFromURL(document, url, readOptions.get())) {
        document->release();
        return nullptr;
    }
    document->validateSizes();
    return RefFromObject<SCXDocumentRef>(document);
}

SCXDocumentRef SCXDocumentCreateFromDataProvider(const SCXDataProvider* provider, DKDictionaryRef options) {
    // getBytes is the one provider callback required here.
    if (!provider || !provider->getBytes) return nullptr;
    auto* document = new SVGDocument();
    std::unique_ptr<SVGReaderOptions> readOptions = CreateReadOptions(options);
    if (!ReadDocumentFromDataProvider(document, *provider, readOptions.get())) {
        document->release();
        return nullptr;
    }
    document->validateSizes();
    return RefFromObject<SCXDocumentRef>(document);
}

bool SCXDocumentWriteToData(SCXDocumentRef document, DKMutableDataRef data, DKDictionaryRef options) {
    SVGDocument* object = documentOf(document);
    if (!object) return false;
    std::unique_ptr<SVGWriterOptions> writeOptions = CreateWriteOptions(options);
    // The type of the second argument picks the WriteDocument overload: a data buffer here, a URL
    // in SCXDocumentWriteToURL.
    return WriteDocument(object, data, writeOptions.get());
}

bool SCXDocumentWriteToURL(SCXDocumentRef document, DKURLRef url, DKDictionaryRef options) {
    SVGDocument* object = documentOf(document);
    if (!object || !url) return false;
    std::unique_ptr<SVGWriterOptions> writeOptions = CreateWriteOptions(options);
    return WriteDocument(object, url, writeOptions.get());
}

bool SCXDocumentContainsWideGamutContent(SCXDocumentRef document) {
    SVGDocument* object = documentOf(document);
    return object && object->rootNode() && object->rootNode()->hasWideGamutColor();
}

bool SCXDocumentIsMonochrome(SCXDocumentRef document) {
    SVGDocument* object = documentOf(document);
    return object && object->rootNode() && object->rootNode()->hasMonochromeColor();
}

void SCXDocumentAddNamedStyle(SCXDocumentRef document, DKStringRef name, SCXAttributeMapRef map) {
    SVGDocument* object = documentOf(document);
    auto* attributes = ObjectFromRef<SVGAttributeMap>(map);
    const char* text = cString(name);
    // Nothing is stored unless the document, the map and the name's text are all usable, and the
    // caller is not told.
    if (object && attributes && text) object->addNamedStyle(text, attributes);
}

SCXAttributeMapRef SCXDocumentGetNamedStyle(SCXDocumentRef document, DKStringRef name) {
    SVGDocument* object = documentOf(document);
    const char* text = cString(name);
    // A document may have no style table at all, which reads the same as an unknown name.
    if (!object || !text || !object->namedStyles()) return nullptr;
    return RefFromObject<SCXAttributeMapRef>(object->namedStyles()->findNamedStyle(text));
}

void SCXDocumentDefsAddNode(SCXDocumentRef document, SCXNodeRef node) {
    SVGDocument* object = documentOf(document);
    SVGNode* definition = ObjectFromRef<SVGNode>(node);
    if (!object || !definition || !object->rootNode()) return;
    object->rootNode()->addDefinitionNode(object->rootNode(), definition);
}

SCXNodeRef SCXDocumentDefsGetNode(SCXDocumentRef document, DKStringRef identifier) {
    SVGDocument* object = documentOf(document);
    const char* text = cString(identifier);
    if (!object || !text || !object->rootNode()) return nullptr;
    return RefFromObject<SCXNodeRef>(object->rootNode()->findDefinitionNode(text));
}

// Runs to its end before returning, which is why the lambda may capture callback and context by
// reference. The stop flag goes to the callback unchanged.
void SCXDocumentDefsEnumerate(SCXDocumentRef document, SCXDocumentDefsEnumerateCallback callback, void* context) {
    SVGDocument* object = documentOf(document);
    if (!object || !callback || !object->rootNode()) return;
    object->rootNode()->enumerateDefinitions([&](const std::string& identifier, SVGNode* node, bool* stop) {
        DKStringRef name = DKStringCreateWithBytes(identifier.data(), static_cast<DKIndex>(identifier.size()));
        callback(name, RefFromObject<SCXNodeRef>(node), stop, context);
        // The name lives only for the length of the callback; a callback that wants to keep it
        // must retain it.
        DKRelease(name);
    });
}

SCXColor SCXDocumentGetColorOfPaint(SCXDocumentRef document, SCXPaintRef paint) {
    SVGPaint* object = ObjectFromRef<SVGPaint>(paint);
    // Without a paint the answer is transparent black in sRGB, which a caller cannot tell from a
    // real paint of that colour.
    if (!object) return SCXColor{0, 0, 0, 0, kSCXColorSpaceSRGB};
    return colorInDocument(document, object->colorValue());
}

SCXColor SCXDocumentGetColorOfGradientStop(SCXDocumentRef document, SCXGradientStopRef stop) {
    auto* object = ObjectFromRef<SVGGradientStop>(stop);
    if (!object) return SCXColor{0, 0, 0, 0, kSCXColorSpaceSRGB};
    return colorInDocument(document, object->color());
}

// The first call may create the canvas, through SVGDocument::canvas; a document without a root
// node gives null.
SCXCanvasRef SCXDocumentGetCanvas(SCXDocumentRef document) {
    SVGDocument* object = documentOf(document);
    return object ? RefFromObject<SCXCanvasRef>(object->canvas()) : nullptr;
}

void SCXDocumentSetPreferredColorSpace(SCXDocumentRef document, SCXColorSpace space) {
    SVGDocument* object = documentOf(document);
    // Values from the untagged marker upwards are ignored. An untagged preference would leave
    // colorInDocument with no real space to give an untagged colour.
    if (object && space < kSCXColorSpaceUntagged) object->setPreferredColorSpace(space);
}
