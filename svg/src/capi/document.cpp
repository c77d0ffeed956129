/*
 * Opens a document from bytes in memory and answers basic questions about it through C handles.
 * Loading builds an empty SVGDocument, reads the data into it under the caller's options and then
 * validates its sizes; the finished object leaves as a handle that the caller must release.
 */
#include "Scalvex/SCXDocument.h"

#include "capi/Handles.h"
#include "document/SVGDocument.h"

using namespace scalvex;

const DKStringRef SCXDocumentOptionStrictKey = DKStringMakeConstant("strict");
const DKStringRef SCXDocumentOptionSecurityLevelKey = DKStringMakeConstant("securityLevel");
const DKStringRef SCXDocumentOptionShowPlaceholderKey = DKStringMakeConstant("showPlaceholder");
const DKStringRef SCXDocumentCreateOptionVariablesKey = DKStringMakeConstant("variables");
const DKStringRef SCXDocumentOptionBaseProfileKey = DKStringMakeConstant("baseProfile");
// Drawing options are looked up under this key too, where the value has to be a DKNumber to count.
const DKStringRef SCXDocumentOptionPreferredColorSpaceKey = DKStringMakeConstant("preferredColorSpace");

SCXDocumentRef SCXDocumentCreateFromData(DKDataRef data, DKDictionaryRef options) {
    auto* document = new SVGDocument();
    std::unique_ptr<SVGReaderOptions> readOptions = CreateReadOptions(options);
    if (!document->read(data, readOptions.get())) {
        // Gives up the reference the new document was created with; without this a failed read
        // would leak it.
        document->release();
        return nullptr;
    }
    document->validateSizes();
    return RefFromObject<SCXDocumentRef>(document);
}

DKTypeID SCXDocumentGetTypeID(void) { return DKRetained::getTypeID(SVGDocument::kSVGDocumentClassName); }

SCXDocumentRef SCXDocumentRetain(SCXDocumentRef document) { return static_cast<SCXDocumentRef>(DKRetain(document)); }

void SCXDocumentRelease(SCXDocumentRef document) { DKRelease(document); }

SCXNodeRef SCXDocumentGetRootNode(SCXDocumentRef document) {
    SVGDocument* object = ObjectFromRef<SVGDocument>(document);
    return object ? RefFromObject<SCXNodeRef>(object->rootNode()) : nullptr;
}

// Both outputs are optional, and they are written even when there is no document, with a default
// GXSize.
void SCXDocumentGetCanvasSize(SCXDocumentRef document, double* width, double* height) {
    SVGDocument* object = ObjectFromRef<SVGDocument>(document);
    GXSize size = object ? object->canvasSize() : GXSize();
    if (width) *width = size.width;
    if (height) *height = size.height;
}

SCXColorSpace SCXDocumentGetPreferredColorSpace(SCXDocumentRef document) {
    SVGDocument* object = ObjectFromRef<SVGDocument>(document);
    return object ? object->preferredColorSpace() : kSCXColorSpaceSRGB;
}
