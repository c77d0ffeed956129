#pragma once

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
#include <GXGraphics/GXPath.h>
extern "C" {
#endif

typedef enum SCXNodeEnumerateAction { kSCXNodeEnter = 0, kSCXNodeLeave = 1 } SCXNodeEnumerateAction;
typedef void (*SCXNodeEnumerateCallback)(SCXNodeRef node, SCXNodeEnumerateAction action, bool* stop, void* context);

DKTypeID SCXNodeGetTypeID(void);
SCXNodeRef SCXNodeRetain(SCXNodeRef node);
void SCXNodeRelease(SCXNodeRef node);
// The element name, valid while the node lives; null for a null handle.
const char* SCXNodeGetName(SCXNodeRef node);
SCXAttributeMapRef SCXNodeGetAttributeMap(SCXNodeRef node);
// The node's own attribute, else its nearest ancestor's (borrowed), or null.
SCXAttributeRef SCXNodeFindAttribute(SCXNodeRef node, SCXAtom name);
size_t SCXNodeGetChildCount(SCXNodeRef node);
SCXNodeRef SCXNodeGetChildAtIndex(SCXNodeRef node, size_t index);
void SCXNodeEnumerate(SCXNodeRef node, SCXNodeEnumerateCallback callback, void* context);

SCXAtom SCXShapeNodeGetPrimitive(SCXNodeRef node);
SCXPathRef SCXShapeNodeGetPath(SCXNodeRef node);

// Geometry values are the graphics layer's, laid out for C by SCXGeometry.h.
GXRect SCXNodeGetBoundingBox(SCXNodeRef node);
GXRect SCXNodeGetRelativeBoundingBox(SCXNodeRef relative, SCXNodeRef node);
GXRect SCXNodeGetBoundingBoxWithOptions(SCXNodeRef node, SCXNodeRef relative, SCXNodeBoundingBoxOption option);
// The outlines of every shape under node, through their transforms and then
// `transform` (identity when null). New path the caller deletes, or null.
GXPath* SCXNodeCreateCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform);
GXPath* SCXNodeExtractCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform);

#ifdef __cplusplus
}
#endif
