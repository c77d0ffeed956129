#pragma once

// Building and editing node trees: nodes, shapes, roots, view-box nodes, clip
// paths, filters, patterns, masks and images. Every node kind shares the node
// handle type, and each family's GetTypeID gives SCXNodeGetTypeID's identifier.

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

// A plain node named by the string (UTF-8); null for a null name.
SCXNodeRef SCXNodeCreate(DKStringRef name);
SCXNodeRef SCXNodeCreateGroupNode(void);
// A deep copy of the node and its children (definitions are not copied).
SCXNodeRef SCXNodeCopy(SCXNodeRef node);
bool SCXNodeIsRoot(SCXNodeRef node);
// True for svg, pattern and image nodes.
bool SCXNodeTypeIsViewBoxNode(SCXNodeRef node);
DKStringRef SCXNodeCopyName(SCXNodeRef node);
void SCXNodeSetAttributeMap(SCXNodeRef node, SCXAttributeMapRef map);
void SCXNodeSetAttribute(SCXNodeRef node, SCXAttributeRef attribute);
SCXNodeRef SCXNodeGetParent(SCXNodeRef node);
// An empty identifier removes it.
void SCXNodeSetCStringIdentifier(SCXNodeRef node, const char* identifier);
void SCXNodeSetStringIdentifier(SCXNodeRef node, DKStringRef identifier);
DKStringRef SCXNodeCopyStringIdentifier(SCXNodeRef node);
// Refuses a child that is the parent itself or one of its ancestors (a cycle).
void SCXNodeAddChild(SCXNodeRef parent, SCXNodeRef child);
void SCXNodeRemoveChildAtIndex(SCXNodeRef node, size_t index);
SCXNodeRef SCXNodeFindChildWithCStringIdentifier(SCXNodeRef node, const char* identifier);
SCXNodeRef SCXNodeFindChildWithStringIdentifier(SCXNodeRef node, DKStringRef identifier);
void SCXNodeSetCStringComment(SCXNodeRef node, const char* comment);
void SCXNodeSetStringComment(SCXNodeRef node, DKStringRef comment);
void SCXNodeSetCStringText(SCXNodeRef node, const char* text);
void SCXNodeSetStringText(SCXNodeRef node, DKStringRef text);
DKStringRef SCXNodeCopyText(SCXNodeRef node);

// Shapes. The geometry functions act only when the primitive matches.
DKTypeID SCXShapeNodeGetTypeID(void);
SCXNodeRef SCXShapeNodeCreate(SCXAtom primitive);
void SCXShapeNodeSetPath(SCXNodeRef shape, SCXPathRef path);
// Doubles of the point list, two per point.
size_t SCXShapeNodeGetFloatCount(SCXNodeRef shape);
// Copies the point list into values when it holds `capacity` doubles or more;
// returns how many were copied (0 when the buffer is too small).
size_t SCXShapeNodeGetFloats(SCXNodeRef shape, double* values, size_t capacity);
// Replaces the point list with count / 2 points; an odd count is refused.
void SCXShapeNodeSetFloats(SCXNodeRef shape, const double* values, size_t count);
void SCXShapeNodeSetRectGeometry(SCXNodeRef shape, double x, double y, double width, double height, double rx, double ry);
void SCXShapeNodeGetRectGeometry(SCXNodeRef shape, double* x, double* y, double* width, double* height, double* rx,
                                 double* ry);
void SCXShapeNodeSetCircleGeometry(SCXNodeRef shape, double cx, double cy, double r);
void SCXShapeNodeGetCircleGeometry(SCXNodeRef shape, double* cx, double* cy, double* r);
void SCXShapeNodeSetEllipseGeometry(SCXNodeRef shape, double cx, double cy, double rx, double ry);
void SCXShapeNodeGetEllipseGeometry(SCXNodeRef shape, double* cx, double* cy, double* rx, double* ry);
void SCXShapeNodeSetLineGeometry(SCXNodeRef shape, double x1, double y1, double x2, double y2);
void SCXShapeNodeGetLineGeometry(SCXNodeRef shape, double* x1, double* y1, double* x2, double* y2);
DKStringRef SCXShapeNodeCopyText(SCXNodeRef shape);
// A new platform path the caller deletes, or null.
GXPath* SCXShapeNodeCreateGXPath(SCXNodeRef shape);

// The root "svg" node; the setters store the fields, not attributes.
DKTypeID SCXRootNodeGetTypeID(void);
SCXNodeRef SCXRootNodeCreate(void);
void SCXRootNodeSetSize(SCXNodeRef root, double width, double height);
void SCXRootNodeSetViewbox(SCXNodeRef root, GXRect viewBox);
void SCXRootNodeSetAspectRatio(SCXNodeRef root, uint32_t alignment);
void SCXRootNodeSetAspectRatioMeetOrSlice(SCXNodeRef root, uint8_t meetOrSlice);
GXRect SCXRootNodeGetViewbox(SCXNodeRef root);
uint32_t SCXRootNodeGetAspectRatio(SCXNodeRef root);
uint8_t SCXRootNodeGetAspectRatioMeetOrSlice(SCXNodeRef root);

// Any node with a viewport (svg, pattern, image).
GXPoint SCXViewBoxNodeGetPosition(SCXNodeRef node);
GXSize SCXViewBoxNodeGetSize(SCXNodeRef node);
void SCXViewBoxNodeSetSize(SCXNodeRef node, GXSize size);
GXRect SCXViewBoxNodeGetViewbox(SCXNodeRef node);
void SCXViewBoxNodeSetViewbox(SCXNodeRef node, GXRect viewBox);
uint32_t SCXViewBoxNodeGetAspectRatio(SCXNodeRef node);
void SCXViewBoxNodeSetAspectRatio(SCXNodeRef node, uint32_t alignment);
uint8_t SCXViewBoxNodeGetAspectRatioMeetOrSlice(SCXNodeRef node);
void SCXViewBoxNodeSetAspectRatioMeetOrSlice(SCXNodeRef node, uint8_t meetOrSlice);

// Containers with their own node kinds.
DKTypeID SCXClipPathGetTypeID(void);
SCXNodeRef SCXClipPathCreate(void);
void SCXClipPathAddPath(SCXNodeRef clipPath, SCXNodeRef shape);
void SCXClipPathRemovePath(SCXNodeRef clipPath, size_t index);
size_t SCXClipPathGetNumberOfPaths(SCXNodeRef clipPath);
// The outline of the child at index when that child is a shape (borrowed: the
// clip path keeps it); null otherwise.
SCXPathRef SCXClipPathGetPath(SCXNodeRef clipPath, size_t index);
// The union of the children's outlines, built at the first request and kept by
// the clip path (borrowed). A clip path in object-bounding-box units needs a
// node: without one the result is null, and with one it is the union mapped
// into that node's bounding box.
const GXPath* SCXClipPathGetCompositePath(SCXNodeRef clipPath);
// Null when the node does not resolve.
const GXPath* SCXClipPathGetCompositePathRelativeToNode(SCXNodeRef clipPath, SCXNodeRef node);
DKTypeID SCXFilterGetTypeID(void);
SCXNodeRef SCXFilterCreate(void);
DKTypeID SCXFilterPrimitiveGetTypeID(void);
SCXNodeRef SCXFilterPrimitiveCreate(SCXAtom primitive);
void SCXFilterAddNode(SCXNodeRef filter, SCXNodeRef node);
size_t SCXFilterGetChildCount(SCXNodeRef filter);
SCXNodeRef SCXFilterGetChildAtIndex(SCXNodeRef filter, size_t index);
DKTypeID SCXPatternGetTypeID(void);
SCXNodeRef SCXPatternCreate(void);
void SCXPatternAddNode(SCXNodeRef pattern, SCXNodeRef node);
void SCXPatternRemoveNode(SCXNodeRef pattern, size_t index);
size_t SCXPatternGetChildCount(SCXNodeRef pattern);
SCXNodeRef SCXPatternGetChildAtIndex(SCXNodeRef pattern, size_t index);
DKTypeID SCXMaskGetTypeID(void);
SCXNodeRef SCXMaskCreate(void);
SCXNodeRef SCXMaskRetain(SCXNodeRef mask);
void SCXMaskRelease(SCXNodeRef mask);
void SCXMaskAddNode(SCXNodeRef mask, SCXNodeRef node);
void SCXMaskRemoveNode(SCXNodeRef mask, size_t index);
size_t SCXMaskGetChildCount(SCXNodeRef mask);
SCXNodeRef SCXMaskGetChildAtIndex(SCXNodeRef mask, size_t index);
DKTypeID SCXImageGetTypeID(void);
// An empty image node that shows its placeholder or not.
SCXNodeRef SCXImageCreateWithNoImage(bool showPlaceholder);
// An image node showing the bitmap (copied; its pixels are shared); null for null.
SCXNodeRef SCXImageCreateWithRasterImage(const GXImage* image);
// An image node showing the document, which it retains; null for a null document.
SCXNodeRef SCXImageCreateWithSVGDocument(SCXDocumentRef document);
// What the image node holds: 0 nothing, 1 a raster image, 2 an SVG document.
uint32_t SCXImageGetType(SCXNodeRef image);
// The held bitmap (borrowed), or null.
const GXImage* SCXImageGetRasterImage(SCXNodeRef image);
// The held document (borrowed), or null.
SCXDocumentRef SCXImageGetSVGDocument(SCXNodeRef image);

#ifdef __cplusplus
}
#endif
