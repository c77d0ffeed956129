// The drawing entry points of the C interface.

#include "Scalvex/SCXDraw.h"

#include "capi/Handles.h"
#include "document/SVGDocument.h"
#include "draw/SVGDraw.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGViewBoxNode.h"

using namespace scalvex;

const DKStringRef GXContextDrawSVGOptionWillDrawKey = DKStringMakeConstant("willDraw");
const DKStringRef GXContextDrawSVGOptionDidDrawKey = DKStringMakeConstant("didDraw");

namespace {

// The payload stored in the extra bytes of an SCXDrawCallback object. info is a bare pointer that
// is neither retained nor freed here, so the caller must keep it valid for as long as drawing may
// use it.
struct DrawCallback {
    SCXDrawCallbackFunction function;
    void* info;
};

// Yields an empty callback when the key is absent, holds some other type or carries a null
// function. The options dictionary itself must not be null, which drawOptions checks first.
scalvex::SCXDrawNodeCallback callbackFor(DKDictionaryRef options, DKStringRef key) {
    DKTypeRef value = DKDictionaryGetValue(options, key);
    // Dictionary values are untyped, so the type ID has to match before the extra bytes may be
    // read as a DrawCallback.
    if (!value || DKGetTypeID(value) != SCXDrawCallbackGetTypeID()) return {};
    DrawCallback callback = *static_cast<DrawCallback*>(DKRuntimeGetExtraBytes(value));
    if (!callback.function) return {};
    // Captures the function and info by value, so the lambda does not depend on the dictionary or
    // the callback object staying alive.
    return [callback](GXContext* context, SVGNode* node) {
        callback.function(context, RefFromObject<SCXNodeRef>(node), callback.info);
    };
}

SCXDrawOptions drawOptions(DKDictionaryRef options) {
    SCXDrawOptions result;
    if (!options) return result;
    result.willDraw = callbackFor(options, GXContextDrawSVGOptionWillDrawKey);
    result.didDraw = callbackFor(options, GXContextDrawSVGOptionDidDrawKey);
    DKTypeRef space = DKDictionaryGetValue(options, SCXDocumentOptionPreferredColorSpaceKey);
    int32_t value = 0;
    // A value that is not a number, or that cannot be read as 32 bits, leaves the default colour
    // space in place.
    if (space && DKGetTypeID(space) == DKNumberGetTypeID() && DKNumberGetInt32(static_cast<DKNumberRef>(space), &value))
        result.preferredColorSpace = value;
    return result;
}

} // namespace

DKTypeID SCXDrawCallbackGetTypeID(void) {
    // A function-local static registers the class once, on first use, and later calls return the
    // same ID. callbackFor relies on this, since it compares IDs to recognise its objects.
    static const DKTypeID type = [] {
        DKRuntimeClass cls{};
        cls.className = "SCXDrawCallback";
        return DKRuntimeRegisterClass(&cls);
    }();
    return type;
}

SCXDrawCallbackRef SCXDrawCallbackCreate(SCXDrawCallbackFunction function, void* info) {
    // The extra size must be that of DrawCallback, because callbackFor reads the whole struct back
    // from there.
    DKTypeRef object = DKRuntimeCreateInstance(SCXDrawCallbackGetTypeID(), sizeof(DrawCallback));
    if (!object) return nullptr;
    *static_cast<DrawCallback*>(DKRuntimeGetExtraBytes(object)) = DrawCallback{function, info};
    return static_cast<SCXDrawCallbackRef>(object);
}

void GXContextDrawSVGDocument(GXContext* context, SCXDocumentRef document) {
    GXContextDrawSVGDocumentWithOptions(context, document, nullptr);
}

void GXContextDrawSVGDocumentWithOptions(GXContext* context, SCXDocumentRef document, DKDictionaryRef options) {
    auto* object = ObjectFromRef<SVGDocument>(document);
    if (!context || !object || !object->rootNode()) return;
    SCXDrawOptions drawing = drawOptions(options);
    // The document's own colour space wins over the caller's.
    drawing.preferredColorSpace = object->preferredColorSpace();
    DrawSVGNodeWithOptions(context, object->rootNode(), drawing);
}

void GXContextDrawSVGNode(GXContext* context, SCXNodeRef node) {
    GXContextDrawSVGNodeWithOptions(context, node, nullptr);
}

// Unlike the document call, this keeps the colour space from the caller's options, as a bare node
// brings no document preference with it.
void GXContextDrawSVGNodeWithOptions(GXContext* context, SCXNodeRef node, DKDictionaryRef options) {
    SVGNode* object = ObjectFromRef<SVGNode>(node);
    if (!context || !object) return;
    DrawSVGNodeWithOptions(context, object, drawOptions(options));
}

SCXNodeType SCXNodeGetType(SCXNodeRef node) { return SVGNodeGetDrawType(ObjectFromRef<SVGNode>(node)); }

GXSize SCXRootNodeGetSize(SCXNodeRef root) {
    // Accepts view-box nodes in general, not just a root.
    auto* object = ObjectFromRef<SVGViewBoxNode>(root);
    return object ? object->size() : GXSize();
}

GXImage* SCXMaskCreateMask(SCXNodeRef mask, SCXNodeRef node) { return SCXMaskCreateMask(mask, node, nullptr); }

// Pairs with the new in SCXMaskCreateMask; the mask image is a plain heap object without a
// reference count.
void SCXMaskImageRelease(GXImage* image) { delete image; }

GXImage* SCXMaskCreateMask(SCXNodeRef mask, SCXNodeRef node, GXRect* rect) {
    auto* maskObject = ObjectFromRef<SVGMask>(mask);
    SVGNode* nodeObject = ObjectFromRef<SVGNode>(node);
    if (!maskObject || !nodeObject) return nullptr;
    std::optional<SVGMaskImage> image = CreateMaskImage(maskObject, nodeObject);
    if (!image) return nullptr;
    // rect is written only on success, so after a null result the caller's value is unchanged.
    if (rect) *rect = image->rect;
    return new GXImage(std::move(image->image));
}
