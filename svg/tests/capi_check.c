/* Exercises the public C interface from C: reading, walking, editing, paints,
 * gradients, writing and reading the output back. */

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Scalvex/Scalvex.h"

/* Returns NULL when every check passed, otherwise the text of the first one that failed. That text
   sits in a static buffer, so the caller must not free it, and the next call overwrites it. */
const char* ScalvexCapiCheck(void);

/* Empty means that no check has failed. It is static because its address is returned to the
   caller; snprintf cuts a longer message to fit. */
static char failure[512];

/* Records the first failure and jumps to the cleanup, so it works only in a function with a `done`
   label. The jump skips the initialisers in between, so the code after the label may use only
   variables set before the first CHECK. */
#define CHECK(condition)                                                                    \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            snprintf(failure, sizeof failure, "capi_check.c:%d: %s", __LINE__, #condition); \
            goto done;                                                                      \
        }                                                                                   \
    } while (0)

/* Four elements: the root, one group and two shapes. The checks below rely on these numbers, on
   the child order, and on the fill being set on the group and not on the rect. */
static const char kDocument[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">"
    "<g id=\"layer\" fill=\"#ff0000\">"
    "<rect x=\"10\" y=\"10\" width=\"50\" height=\"30\"/>"
    "<circle cx=\"90\" cy=\"40\" r=\"20\" stroke=\"blue\"/>"
    "</g></svg>";

/* The caller owns the returned document and releases it. The data object is released here,
   straight after the document is made from it. */
static SCXDocumentRef readBytes(const char* bytes, size_t length) {
    DKDataRef data = DKDataCreate((const uint8_t*)bytes, (DKIndex)length);
    SCXDocumentRef document = SCXDocumentCreateFromData(data, NULL);
    DKRelease(data);
    return document;
}

/* Counts entries only, so a node that is also reported with another action is still counted once.
   The context is the caller's int. */
static void countEnter(SCXNodeRef node, SCXNodeEnumerateAction action, bool* stop, void* context) {
    (void)node;
    (void)stop;
    if (action == kSCXNodeEnter) ++*(int*)context;
}

/* Consumes both strings, so the results of Copy functions can be passed in directly. A missing
   string equals nothing, not even another missing one; callers for whom two absences match must
   test for that first. */
static bool sameString(DKStringRef a, DKStringRef b) {
    bool same = a && b && strcmp(DKStringGetCStringPtr(a), DKStringGetCStringPtr(b)) == 0;
    DKRelease(a);
    DKRelease(b);
    return same;
}

/* What compareAttribute needs through its context pointer: the map to look names up in, and the
   verdict, which starts true and can only be turned false. */
struct MapComparison {
    SCXAttributeMapRef other;
    bool equal;
};

/* Looks the attribute up by name in the other map, so the order of attributes doesn't matter.
   Values are compared as text, and the first difference ends the enumeration. */
static void compareAttribute(SCXAtom name, SCXAttributeRef attribute, bool* stop, void* context) {
    struct MapComparison* comparison = context;
    SCXAttributeRef other = SCXAttributeMapGetAttribute(comparison->other, name);
    if (!other || !sameString(SCXAttributeCopyString(attribute), SCXAttributeCopyString(other))) {
        comparison->equal = false;
        *stop = true;
    }
}

/* Names, attribute texts, texts and children, recursively. */
static bool sameTree(SCXNodeRef a, SCXNodeRef b) {
    if (!a || !b || strcmp(SCXNodeGetName(a), SCXNodeGetName(b)) != 0) return false;
    SCXAttributeMapRef mapA = SCXNodeGetAttributeMap(a), mapB = SCXNodeGetAttributeMap(b);
    /* The enumeration below visits just the first map's names. With equal counts, finding each of
       them in the second map also shows that the second has no extra ones. */
    if (SCXAttributeMapGetCount(mapA) != SCXAttributeMapGetCount(mapB)) return false;
    struct MapComparison comparison = {mapB, true};
    SCXAttributeMapEnumerate(mapA, compareAttribute, &comparison);
    if (!comparison.equal) return false;
    DKStringRef textA = SCXNodeCopyText(a), textB = SCXNodeCopyText(b);
    /* Two nodes without text match, which sameString would deny. If just one has text, sameString
       returns false and releases it. */
    bool noText = !textA && !textB;
    if (!noText && !sameString(textA, textB)) return false;
    if (noText) {
        DKRelease(textA);
        DKRelease(textB);
    }
    if (SCXNodeGetChildCount(a) != SCXNodeGetChildCount(b)) return false;
    for (size_t i = 0; i < SCXNodeGetChildCount(a); ++i)
        if (!sameTree(SCXNodeGetChildAtIndex(a, i), SCXNodeGetChildAtIndex(b, i))) return false;
    return true;
}

/* The four handles declared first are the ones released at the end, and they start as NULL so that
   a jump from any CHECK finds them set. Later sections build on earlier ones: the edited tree is
   what gets written and read back. */
const char* ScalvexCapiCheck(void) {
    SCXDocumentRef document = NULL, reread = NULL;
    SCXGradientRef gradient = NULL;
    DKMutableDataRef written = NULL;
    /* Clears the message of an earlier call, which would otherwise be returned again. */
    failure[0] = 0;

    /* The array's size includes the terminating zero, which is not part of the document. */
    document = readBytes(kDocument, sizeof kDocument - 1);
    CHECK(document != NULL);
    SCXNodeRef root = SCXDocumentGetRootNode(document);
    CHECK(SCXNodeIsRoot(root) && SCXNodeTypeIsViewBoxNode(root));
    CHECK(SCXNodeGetChildCount(root) == 1);
    SCXNodeRef layer = SCXNodeFindChildWithCStringIdentifier(root, "layer");
    CHECK(layer == SCXNodeGetChildAtIndex(root, 0));
    CHECK(SCXNodeGetParent(layer) == root);
    CHECK(SCXNodeGetChildAtIndex(layer, 2) == NULL);
    int entered = 0;
    SCXNodeEnumerate(root, countEnter, &entered);
    /* The root, the group, the rect and the circle. */
    CHECK(entered == 4);

    /* The rect inherits its fill from the group. */
    SCXNodeRef rect = SCXNodeGetChildAtIndex(layer, 0);
    SCXPaintRef paint = NULL;
    CHECK(SCXAttributeGetPaint(SCXNodeFindAttribute(rect, SCXAtomFromCString("fill")), &paint));
    CHECK(SCXPaintGetType(paint) == kSCXPaintTypeColor && SCXPaintIsVisible(paint));
    SCXColor red = SCXPaintGetColor(paint);
    CHECK(red.red == 1 && red.green == 0 && red.blue == 0 && red.alpha == 1);
    double x = -1, width = -1;
    /* NULL is passed for the values that aren't wanted. */
    SCXShapeNodeGetRectGeometry(rect, &x, NULL, &width, NULL, NULL, NULL);
    CHECK(x == 10 && width == 50);

    /* Edits: drop the circle, add a path, change attributes. */
    SCXNodeRemoveChildAtIndex(layer, 1);
    CHECK(SCXNodeGetChildCount(layer) == 1);
    DKStringRef pathText = DKStringCreateWithCString("M0 0L10 10Z");
    SCXPathRef path = SCXPathCreateWithPathDescription(pathText);
    DKRelease(pathText);
    /* One each for M, L and Z. */
    CHECK(SCXPathGetCommandCount(path) == 3);
    SCXNodeRef pathShape = SCXShapeNodeCreate(SCXAtomFromCString("path"));
    SCXShapeNodeSetPath(pathShape, path);
    SCXPathRelease(path);
    SCXNodeSetCStringIdentifier(pathShape, "diagonal");
    SCXNodeAddChild(layer, pathShape);
    SCXNodeRelease(pathShape);
    /* The local reference is already released; the group keeps the node alive, so the pointer can
       still be compared. */
    CHECK(SCXNodeFindChildWithCStringIdentifier(root, "diagonal") == pathShape);

    SCXAttributeRef opacity = SCXAttributeCreateWithFloat(SCXAtomFromCString("opacity"), 0.5);
    SCXNodeSetAttribute(rect, opacity);
    SCXAttributeRelease(opacity);
    SCXShapeNodeSetRectGeometry(rect, 12, 10, 40, 30, 0, 0);

    /* An edit that would make a cycle is refused. */
    SCXNodeAddChild(rect, layer);
    SCXNodeAddChild(layer, layer);
    /* The group still holds the rect and the new path, and neither refused call moved it away from
       the root. */
    CHECK(SCXNodeGetChildCount(rect) == 0 && SCXNodeGetParent(layer) == root && SCXNodeGetChildCount(layer) == 2);

    /* Buffers are filled only when they are large enough. */
    SCXAttributeRef list = SCXAttributeCreateWithCString(SCXAtomFromCString("transform"), "matrix(1 0 0 1 5 6)");
    CHECK(SCXAttributeGetFloatCount(list) == 6);
    double numbers[8] = {0};
    /* With room for two numbers, the third slot must keep its zero. */
    CHECK(SCXAttributeGetFloats(list, numbers, 2) <= 2 && numbers[2] == 0);
    CHECK(SCXAttributeGetFloats(list, numbers, 8) == 6 && numbers[4] == 5 && numbers[5] == 6);
    SCXAttributeRelease(list);

    /* The group is filled with a linear gradient defined in the document. */
    gradient = SCXGradientCreate(0);
    SCXNodeSetCStringIdentifier(gradient, "fade");
    SCXGradientStopRef stop = SCXGradientStopCreateWithColor(SCXColorCreateRGBA(1, 0, 0, 1), 0);
    SCXGradientAddStop(gradient, stop);
    SCXGradientStopRelease(stop);
    stop = SCXGradientStopCreateWithColor(SCXColorCreateRGBA(0, 0, 1, 1), 1);
    SCXGradientAddStop(gradient, stop);
    SCXGradientStopRelease(stop);
    SCXGradientSetEnd(gradient, SCXPointMake(1, 0));
    /* The valid stop indexes are 0 and 1, so 2 is past the end. */
    CHECK(SCXGradientGetNumberOfStops(gradient) == 2 && SCXGradientGetStop(gradient, 2) == NULL);
    SCXDocumentDefsAddNode(document, gradient);
    SCXAttributeRef fill = SCXAttributeCreateWithGradient(SCXAtomFromCString("fill"), gradient);
    SCXNodeSetAttribute(layer, fill);
    SCXAttributeRelease(fill);
    /* The rect still has no fill of its own, so the lookup now finds the gradient that replaced
       the group's red. */
    CHECK(SCXAttributeGetPaint(SCXNodeFindAttribute(rect, SCXAtomFromCString("fill")), &paint));
    CHECK(SCXPaintGetType(paint) == kSCXPaintTypeGradient && SCXPaintGetGradient(paint) == gradient);

    /* Written and read back, the tree and the gradient are the same. */
    written = DKDataCreateMutable();
    CHECK(SCXDocumentWriteToData(document, written, NULL));
    reread = readBytes((const char*)DKDataGetBytePtr(written), (size_t)DKDataGetLength(written));
    CHECK(reread != NULL);
    /* Compared from the group down, so the root's own attributes and its other children play no
       part. */
    CHECK(sameTree(SCXNodeGetChildAtIndex(root, 0), SCXNodeGetChildAtIndex(SCXDocumentGetRootNode(reread), 0)));
    DKStringRef fadeName = DKStringCreateWithCString("fade");
    SCXGradientRef fade = SCXDocumentDefsGetNode(reread, fadeName);
    DKRelease(fadeName);
    CHECK(fade != NULL && SCXGradientGetNumberOfStops(fade) == 2);
    SCXColor blue = SCXGradientStopGetColor(SCXGradientGetStop(fade, 1));
    CHECK(blue.red == 0 && blue.blue == 1 && SCXGradientStopGetOffset(SCXGradientGetStop(fade, 1)).value == 1);
    /* The end was set as a point with x = 1 and comes back as a length, so it is compared with a
       length of 1. */
    CHECK(SCXLengthEqualToLength(SCXGradientGetEnd(fade).x, SCXLengthMake(1)));

    /* Shapes built with the document's canvas, measured from C. */
    SCXCanvasRef canvas = SCXDocumentGetCanvas(reread);
    SCXCanvasPushGroup(canvas);
    GXRect box = {{5, 6}, {7, 8}};
    SCXNodeRef built = SCXCanvasAddRect(canvas, box);
    GXRect measured = SCXNodeGetBoundingBox(built);
    CHECK(measured.origin.x == 5 && measured.size.height == 8);
    SCXCanvasPopGroup(canvas);
    /* The pop undoes the push above, which makes the root the current group again. */
    CHECK(SCXCanvasGetCurrentGroup(canvas) == SCXDocumentGetRootNode(reread));

    /* Atoms from platform strings, platform colours, the root's size and masks, from C. */
    DKStringRef fillName = DKStringCreateWithCString("fill");
    CHECK(SCXAtomFromString(fillName) == SCXAtomFromCString("fill") && SCXAtomFromString(NULL) == 0);
    DKRelease(fillName);
    GXColor* platformColor = SCXColorCreateGXColor(SCXColorCreateRGBA(1, 0, 0, 1));
    CHECK(platformColor != NULL);
    SCXGXColorRelease(platformColor);
    GXColorSpace* platformSpace = SCXColorSpaceCreateGXColorSpace(kSCXColorSpaceDisplayP3);
    /* The cast makes a value that must not be taken for a colour space; the answer is NULL. */
    CHECK(platformSpace != NULL && SCXColorSpaceCreateGXColorSpace((SCXColorSpace)7) == NULL);
    SCXGXColorSpaceRelease(platformSpace);
    GXSize rootSize = SCXRootNodeGetSize(SCXDocumentGetRootNode(reread));
    CHECK(rootSize.width == 120 && rootSize.height == 80);
    CHECK(SCXRootNodeGetSize(NULL).width == 0);
    SCXNodeRef mask = SCXMaskCreate();
    SCXNodeRef white = SCXCanvasAddRect(canvas, box);
    /* Without a node to take coverage from there is no image, even though the mask itself exists. */
    CHECK(SCXMaskCreateMask(mask, NULL) == NULL);
    GXImage* coverage = SCXMaskCreateMask(mask, white);
    CHECK(coverage != NULL);
    SCXMaskImageRelease(coverage);
    SCXMaskRelease(mask);
    CHECK(GXContextDrawSVGOptionWillDrawKey != NULL && GXContextDrawSVGOptionDidDrawKey != NULL);

    /* Null handles give the documented defaults. */
    CHECK(SCXNodeGetChildCount(NULL) == 0 && SCXNodeRetain(NULL) == NULL &&
          !SCXDocumentWriteToData(NULL, written, NULL));
    SCXNodeRelease(NULL);

/* Reached both by falling through and by a failed CHECK, so some of these handles may still be
   NULL. */
done:
    SCXGradientRelease(gradient);
    SCXDocumentRelease(reread);
    SCXDocumentRelease(document);
    DKRelease(written);
    return failure[0] ? failure : NULL;
}
