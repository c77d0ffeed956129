#pragma once

// Drawing SVG documents and nodes onto a graphics context.
//
// Options (all optional): GXContextDrawSVGOptionWillDrawKey and
// GXContextDrawSVGOptionDidDrawKey hold callbacks made with
// SCXDrawCallbackCreate; SCXDocumentOptionPreferredColorSpaceKey holds a
// number, the colour space that untagged colours are drawn in.

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXDocument.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXImage.h>
extern "C" {
#else
typedef struct GXContext GXContext;
#endif

typedef const struct SCXOpaqueDrawCallback* SCXDrawCallbackRef;
// Called with the graphics context, the node and the context pointer given at creation.
typedef void (*SCXDrawCallbackFunction)(GXContext* context, SCXNodeRef node, void* info);

extern SCALVEX_EXPORT const DKStringRef GXContextDrawSVGOptionWillDrawKey; // "willDraw": before a node is drawn
extern SCALVEX_EXPORT const DKStringRef GXContextDrawSVGOptionDidDrawKey;  // "didDraw": after its subtree

// A callback value for the options dictionary; the caller owns it.
SCALVEX_EXPORT SCXDrawCallbackRef SCXDrawCallbackCreate(SCXDrawCallbackFunction function, void* info);
SCALVEX_EXPORT DKTypeID SCXDrawCallbackGetTypeID(void);

// The context's user space is y-up with the origin at the bottom-left; the
// drawing flips once so the document's top-left lands at the top of its canvas
// (SCXDocumentGetCanvasSize), one unit per context unit.
SCALVEX_EXPORT void GXContextDrawSVGDocument(GXContext* context, SCXDocumentRef document);
SCALVEX_EXPORT void GXContextDrawSVGDocumentWithOptions(GXContext* context, SCXDocumentRef document,
                                                        DKDictionaryRef options);
// The node and its subtree, with its ancestors' transforms, clips, masks and paints.
SCALVEX_EXPORT void GXContextDrawSVGNode(GXContext* context, SCXNodeRef node);
SCALVEX_EXPORT void GXContextDrawSVGNodeWithOptions(GXContext* context, SCXNodeRef node, DKDictionaryRef options);

typedef enum SCXNodeType {
    kSCXNodeTypeSVG = 0,
    kSCXNodeTypeGroup = 1,
    kSCXNodeTypeShape = 2,
    kSCXNodeTypeOther = 3,
    kSCXNodeTypeLinearGradient = 4,
    kSCXNodeTypeRadialGradient = 5,
    kSCXNodeTypeClipPath = 6,
    kSCXNodeTypeMask = 7,
    kSCXNodeTypePattern = 8,
    kSCXNodeTypeImage = 9,
    kSCXNodeTypeFilter = 10,
    kSCXNodeTypeFilterPrimitive = 11,
    kSCXNodeTypeNone = 12,
} SCXNodeType;

SCALVEX_EXPORT SCXNodeType SCXNodeGetType(SCXNodeRef node);

// The root node's (width, height); the zero size for a null handle.
SCALVEX_EXPORT GXSize SCXRootNodeGetSize(SCXNodeRef root);
// The grey coverage image that the mask lays over node; null unless both
// handles resolve and the mask region is not empty. The caller owns it and
// gives it back with SCXMaskImageRelease.
SCALVEX_EXPORT GXImage* SCXMaskCreateMask(SCXNodeRef mask, SCXNodeRef node);
SCALVEX_EXPORT void SCXMaskImageRelease(GXImage* image);

#ifdef __cplusplus
}
// The same, with the rectangle the image covers in node's user space.
SCALVEX_EXPORT GXImage* SCXMaskCreateMask(SCXNodeRef mask, SCXNodeRef node, GXRect* rect);
#endif
