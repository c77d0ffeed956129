#pragma once

// Building and editing node trees: nodes, shapes, roots, view-box nodes, clip
// paths, filters, patterns, masks and images. Every node kind shares the node
// handle type, and each family's GetTypeID gives SCXNodeGetTypeID's identifier.

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

// A plain node named by the string (UTF-8); null for a null name.
SCALVEX_EXPORT SCXNodeRef SCXNodeCreate(DKStringRef name);
SCALVEX_EXPORT SCXNodeRef SCXNodeCreateGroupNode(void);
// A deep copy of the node and its children (definitions are not copied).
SCALVEX_EXPORT SCXNodeRef SCXNodeCopy(SCXNodeRef node);
SCALVEX_EXPORT bool SCXNodeIsRoot(SCXNodeRef node);
// True for svg, pattern and image nodes.
SCALVEX_EXPORT bool SCXNodeTypeIsViewBoxNode(SCXNodeRef node);
SCALVEX_EXPORT DKStringRef SCXNodeCopyName(SCXNodeRef node);
SCALVEX_EXPORT void SCXNodeSetAttributeMap(SCXNodeRef node, SCXAttributeMapRef map);
SCALVEX_EXPORT void SCXNodeSetAttribute(SCXNodeRef node, SCXAttributeRef attribute);
SCALVEX_EXPORT SCXNodeRef SCXNodeGetParent(SCXNodeRef node);
// An empty identifier removes it.
SCALVEX_EXPORT void SCXNodeSetCStringIdentifier(SCXNodeRef node, const char* identifier);
SCALVEX_EXPORT void SCXNodeSetStringIdentifier(SCXNodeRef node, DKStringRef identifier);
SCALVEX_EXPORT DKStringRef SCXNodeCopyStringIdentifier(SCXNodeRef node);
// Refuses a child that is the parent itself or one of its ancestors (a cycle).
SCALVEX_EXPORT void SCXNodeAddChild(SCXNodeRef parent, SCXNodeRef child);
SCALVEX_EXPORT void SCXNodeRemoveChildAtIndex(SCXNodeRef node, size_t index);
SCALVEX_EXPORT SCXNodeRef SCXNodeFindChildWithCStringIdentifier(SCXNodeRef node, const char* identifier);
SCALVEX_EXPORT SCXNodeRef SCXNodeFindChildWithStringIdentifier(SCXNodeRef node, DKStringRef identifier);
SCALVEX_EXPORT void SCXNodeSetCStringComment(SCXNodeRef node, const char* comment);
SCALVEX_EXPORT void SCXNodeSetStringComment(SCXNodeRef node, DKStringRef comment);
SCALVEX_EXPORT void SCXNodeSetCStringText(SCXNodeRef node, const char* text);
SCALVEX_EXPORT void SCXNodeSetStringText(SCXNodeRef node, DKStringRef text);
SCALVEX_EXPORT DKStringRef SCXNodeCopyText(SCXNodeRef node);

// Shapes. The geometry functions act only when the primitive matches.
SCALVEX_EXPORT DKTypeID SCXShapeNodeGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXShapeNodeCreate(SCXAtom primitive);
SCALVEX_EXPORT void SCXShapeNodeSetPath(SCXNodeRef shape, SCXPathRef path);
// Doubles of the point list, two per point.
SCALVEX_EXPORT size_t SCXShapeNodeGetFloatCount(SCXNodeRef shape);
// Copies the point list into values when it holds `capacity` doubles or more;
// returns how many were copied (0 when the buffer is too small).
SCALVEX_EXPORT size_t SCXShapeNodeGetFloats(SCXNodeRef shape, double* values, size_t capacity);
// Replaces the point list with count / 2 points; an odd count is refused.
SCALVEX_EXPORT void SCXShapeNodeSetFloats(SCXNodeRef shape, const double* values, size_t count);
SCALVEX_EXPORT void SCXShapeNodeSetRectGeometry(SCXNodeRef shape, double x, double y, double width, double height,
                                                double rx, double ry);
SCALVEX_EXPORT void SCXShapeNodeGetRectGeometry(SCXNodeRef shape, double* x, double* y, double* width, double* height,
                                                double* rx, double* ry);
SCALVEX_EXPORT void SCXShapeNodeSetCircleGeometry(SCXNodeRef shape, double cx, double cy, double r);
SCALVEX_EXPORT void SCXShapeNodeGetCircleGeometry(SCXNodeRef shape, double* cx, double* cy, double* r);
SCALVEX_EXPORT void SCXShapeNodeSetEllipseGeometry(SCXNodeRef shape, double cx, double cy, double rx, double ry);
SCALVEX_EXPORT void SCXShapeNodeGetEllipseGeometry(SCXNodeRef shape, double* cx, double* cy, double* rx, double* ry);
SCALVEX_EXPORT void SCXShapeNodeSetLineGeometry(SCXNodeRef shape, double x1, double y1, double x2, double y2);
SCALVEX_EXPORT void SCXShapeNodeGetLineGeometry(SCXNodeRef shape, double* x1, double* y1, double* x2, double* y2);
SCALVEX_EXPORT DKStringRef SCXShapeNodeCopyText(SCXNodeRef shape);
// A new platform path the caller deletes, or null.
SCALVEX_EXPORT GXPath* SCXShapeNodeCreateGXPath(SCXNodeRef shape);

// The root "svg" node; the setters store the fields, not attributes.
SCALVEX_EXPORT DKTypeID SCXRootNodeGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXRootNodeCreate(void);
SCALVEX_EXPORT void SCXRootNodeSetSize(SCXNodeRef root, double width, double height);
SCALVEX_EXPORT void SCXRootNodeSetViewbox(SCXNodeRef root, GXRect viewBox);
SCALVEX_EXPORT void SCXRootNodeSetAspectRatio(SCXNodeRef root, uint32_t alignment);
SCALVEX_EXPORT void SCXRootNodeSetAspectRatioMeetOrSlice(SCXNodeRef root, uint8_t meetOrSlice);
SCALVEX_EXPORT GXRect SCXRootNodeGetViewbox(SCXNodeRef root);
SCALVEX_EXPORT uint32_t SCXRootNodeGetAspectRatio(SCXNodeRef root);
SCALVEX_EXPORT uint8_t SCXRootNodeGetAspectRatioMeetOrSlice(SCXNodeRef root);

// Any node with a viewport (svg, pattern, image).
SCALVEX_EXPORT GXPoint SCXViewBoxNodeGetPosition(SCXNodeRef node);
SCALVEX_EXPORT GXSize SCXViewBoxNodeGetSize(SCXNodeRef node);
SCALVEX_EXPORT void SCXViewBoxNodeSetSize(SCXNodeRef node, GXSize size);
SCALVEX_EXPORT GXRect SCXViewBoxNodeGetViewbox(SCXNodeRef node);
SCALVEX_EXPORT void SCXViewBoxNodeSetViewbox(SCXNodeRef node, GXRect viewBox);
SCALVEX_EXPORT uint32_t SCXViewBoxNodeGetAspectRatio(SCXNodeRef node);
SCALVEX_EXPORT void SCXViewBoxNodeSetAspectRatio(SCXNodeRef node, uint32_t alignment);
SCALVEX_EXPORT uint8_t SCXViewBoxNodeGetAspectRatioMeetOrSlice(SCXNodeRef node);
SCALVEX_EXPORT void SCXViewBoxNodeSetAspectRatioMeetOrSlice(SCXNodeRef node, uint8_t meetOrSlice);

// Containers with their own node kinds.
SCALVEX_EXPORT DKTypeID SCXClipPathGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXClipPathCreate(void);
SCALVEX_EXPORT void SCXClipPathAddPath(SCXNodeRef clipPath, SCXNodeRef shape);
SCALVEX_EXPORT void SCXClipPathRemovePath(SCXNodeRef clipPath, size_t index);
SCALVEX_EXPORT size_t SCXClipPathGetNumberOfPaths(SCXNodeRef clipPath);
// The outline of the child at index when that child is a shape (borrowed: the
// clip path keeps it); null otherwise.
SCALVEX_EXPORT SCXPathRef SCXClipPathGetPath(SCXNodeRef clipPath, size_t index);
// The union of the children's outlines, built at the first request and kept by
// the clip path (borrowed). A clip path in object-bounding-box units needs a
// node: without one the result is null, and with one it is the union mapped
// into that node's bounding box.
SCALVEX_EXPORT const GXPath* SCXClipPathGetCompositePath(SCXNodeRef clipPath);
// Null when the node does not resolve.
SCALVEX_EXPORT const GXPath* SCXClipPathGetCompositePathRelativeToNode(SCXNodeRef clipPath, SCXNodeRef node);
SCALVEX_EXPORT DKTypeID SCXFilterGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXFilterCreate(void);
SCALVEX_EXPORT DKTypeID SCXFilterPrimitiveGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXFilterPrimitiveCreate(SCXAtom primitive);
SCALVEX_EXPORT void SCXFilterAddNode(SCXNodeRef filter, SCXNodeRef node);
SCALVEX_EXPORT size_t SCXFilterGetChildCount(SCXNodeRef filter);
SCALVEX_EXPORT SCXNodeRef SCXFilterGetChildAtIndex(SCXNodeRef filter, size_t index);
SCALVEX_EXPORT DKTypeID SCXPatternGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXPatternCreate(void);
SCALVEX_EXPORT void SCXPatternAddNode(SCXNodeRef pattern, SCXNodeRef node);
SCALVEX_EXPORT void SCXPatternRemoveNode(SCXNodeRef pattern, size_t index);
SCALVEX_EXPORT size_t SCXPatternGetChildCount(SCXNodeRef pattern);
SCALVEX_EXPORT SCXNodeRef SCXPatternGetChildAtIndex(SCXNodeRef pattern, size_t index);
SCALVEX_EXPORT DKTypeID SCXMaskGetTypeID(void);
SCALVEX_EXPORT SCXNodeRef SCXMaskCreate(void);
SCALVEX_EXPORT SCXNodeRef SCXMaskRetain(SCXNodeRef mask);
SCALVEX_EXPORT void SCXMaskRelease(SCXNodeRef mask);
SCALVEX_EXPORT void SCXMaskAddNode(SCXNodeRef mask, SCXNodeRef node);
SCALVEX_EXPORT void SCXMaskRemoveNode(SCXNodeRef mask, size_t index);
SCALVEX_EXPORT size_t SCXMaskGetChildCount(SCXNodeRef mask);
SCALVEX_EXPORT SCXNodeRef SCXMaskGetChildAtIndex(SCXNodeRef mask, size_t index);
SCALVEX_EXPORT DKTypeID SCXImageGetTypeID(void);
// An empty image node that shows its placeholder or not.
SCALVEX_EXPORT SCXNodeRef SCXImageCreateWithNoImage(bool showPlaceholder);
// An image node showing the bitmap (copied; its pixels are shared); null for null.
SCALVEX_EXPORT SCXNodeRef SCXImageCreateWithRasterImage(const GXImage* image);
// An image node showing the document, which it retains; null for a null document.
SCALVEX_EXPORT SCXNodeRef SCXImageCreateWithSVGDocument(SCXDocumentRef document);
// What the image node holds: 0 nothing, 1 a raster image, 2 an SVG document.
SCALVEX_EXPORT uint32_t SCXImageGetType(SCXNodeRef image);
// The held bitmap (borrowed), or null.
SCALVEX_EXPORT const GXImage* SCXImageGetRasterImage(SCXNodeRef image);
// The held document (borrowed), or null.
SCALVEX_EXPORT SCXDocumentRef SCXImageGetSVGDocument(SCXNodeRef image);

#ifdef __cplusplus
}
#endif
