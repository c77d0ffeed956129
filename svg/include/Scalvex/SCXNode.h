#pragma once

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
#include <GXGraphics/GXPath.h>
extern "C" {
#endif

typedef enum SCXNodeEnumerateAction { kSCXNodeEnter = 0, kSCXNodeLeave = 1 } SCXNodeEnumerateAction;
typedef void (*SCXNodeEnumerateCallback)(SCXNodeRef node, SCXNodeEnumerateAction action, bool* stop, void* context);

SCALVEX_EXPORT DKTypeID SCXNodeGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXNodeRetain(SCXNodeRef node);
SCALVEX_EXPORT void SCXNodeRelease(SCXNodeRef node);
// The element name, valid while the node lives; null for a null handle.
SCALVEX_EXPORT const char* SCXNodeGetName(SCXNodeRef node);
SCALVEX_EXPORT SCXAttributeMapRef SCXNodeGetAttributeMap(SCXNodeRef node);
// The node's own attribute, else its nearest ancestor's (borrowed), or null.
SCALVEX_EXPORT SCXAttributeRef SCXNodeFindAttribute(SCXNodeRef node, SCXAtom name);
SCALVEX_EXPORT size_t SCXNodeGetChildCount(SCXNodeRef node);
SCALVEX_EXPORT SCXNodeRef SCXNodeGetChildAtIndex(SCXNodeRef node, size_t index);
SCALVEX_EXPORT void SCXNodeEnumerate(SCXNodeRef node, SCXNodeEnumerateCallback callback, void* context);

SCALVEX_EXPORT SCXAtom SCXShapeNodeGetPrimitive(SCXNodeRef node);
SCALVEX_EXPORT SCXPathRef SCXShapeNodeGetPath(SCXNodeRef node);

// Geometry values are the graphics layer's, laid out for C by SCXGeometry.h.
SCALVEX_EXPORT GXRect SCXNodeGetBoundingBox(SCXNodeRef node);
SCALVEX_EXPORT GXRect SCXNodeGetRelativeBoundingBox(SCXNodeRef relative, SCXNodeRef node);
SCALVEX_EXPORT GXRect SCXNodeGetBoundingBoxWithOptions(SCXNodeRef node, SCXNodeRef relative,
                                                       SCXNodeBoundingBoxOption option);
// The outlines of every shape under node, through their transforms and then
// `transform` (identity when null). New path the caller deletes, or null.
SCALVEX_EXPORT GXPath* SCXNodeCreateCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform);
SCALVEX_EXPORT GXPath* SCXNodeExtractCompoundGXPath(SCXNodeRef node, const GXAffineTransform* transform);

#ifdef __cplusplus
}
#endif
