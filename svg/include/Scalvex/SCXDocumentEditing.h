#pragma once

// Documents made in code, read from files, written as SVG text, and their named
// styles, definitions and colours.

#include <Scalvex/ScalvexExport.h>

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct SCXOpaqueCanvas* SCXCanvasRef;

// Keys of the writing options dictionary (booleans).
extern SCALVEX_EXPORT const DKStringRef kSCXPacked;      // "kSCXPacked": no indentation or line breaks
extern SCALVEX_EXPORT const DKStringRef kSCXOmitHeaders; // "kSCXOmitHeaders": no comment, doctype or namespaces

// A document with an empty root of that size.
SCALVEX_EXPORT SCXDocumentRef SCXDocumentCreate(double width, double height);
// Reads a file URL with reading options (see SCXDocumentCreateFromData); null on failure.
SCALVEX_EXPORT SCXDocumentRef SCXDocumentCreateFromURL(DKURLRef url, DKDictionaryRef options);
// A sequential source of bytes the caller implements. getBytes copies up to
// `count` next bytes into `buffer` and returns how many it copied, 0 at the end;
// rewind, when given, goes back to the first byte. The provider is borrowed:
// reading neither keeps nor frees it or its info.
typedef struct SCXDataProvider {
    void* info;
    size_t (*getBytes)(void* info, void* buffer, size_t count);
    void (*rewind)(void* info);
} SCXDataProvider;

// Reads all of the provider's bytes, from its start, with reading options (see
// SCXDocumentCreateFromData); null on failure or without a getBytes callback.
SCALVEX_EXPORT SCXDocumentRef SCXDocumentCreateFromDataProvider(const SCXDataProvider* provider,
                                                                DKDictionaryRef options);
// Appends the document's SVG text to data.
SCALVEX_EXPORT bool SCXDocumentWriteToData(SCXDocumentRef document, DKMutableDataRef data, DKDictionaryRef options);
SCALVEX_EXPORT bool SCXDocumentWriteToURL(SCXDocumentRef document, DKURLRef url, DKDictionaryRef options);
// The document's builder, made on first request (borrowed).
SCALVEX_EXPORT SCXCanvasRef SCXDocumentGetCanvas(SCXDocumentRef document);
// Untagged (3) is refused and changes nothing.
SCALVEX_EXPORT void SCXDocumentSetPreferredColorSpace(SCXDocumentRef document, SCXColorSpace space);
SCALVEX_EXPORT bool SCXDocumentContainsWideGamutContent(SCXDocumentRef document);
SCALVEX_EXPORT bool SCXDocumentIsMonochrome(SCXDocumentRef document);
SCALVEX_EXPORT void SCXDocumentAddNamedStyle(SCXDocumentRef document, DKStringRef name, SCXAttributeMapRef map);
SCALVEX_EXPORT SCXAttributeMapRef SCXDocumentGetNamedStyle(SCXDocumentRef document, DKStringRef name);
SCALVEX_EXPORT void SCXDocumentDefsAddNode(SCXDocumentRef document, SCXNodeRef node);
SCALVEX_EXPORT SCXNodeRef SCXDocumentDefsGetNode(SCXDocumentRef document, DKStringRef identifier);
typedef void (*SCXDocumentDefsEnumerateCallback)(DKStringRef identifier, SCXNodeRef node, bool* stop, void* context);
// Definitions in bytewise identifier order; the identifier string lives for the call.
SCALVEX_EXPORT void SCXDocumentDefsEnumerate(SCXDocumentRef document, SCXDocumentDefsEnumerateCallback callback,
                                             void* context);
// The paint's colour; an untagged colour takes the document's preferred space.
SCALVEX_EXPORT SCXColor SCXDocumentGetColorOfPaint(SCXDocumentRef document, SCXPaintRef paint);
SCALVEX_EXPORT SCXColor SCXDocumentGetColorOfGradientStop(SCXDocumentRef document, SCXGradientStopRef stop);

// The programmatic builder: shapes appended under a stack of groups.
SCALVEX_EXPORT DKTypeID SCXCanvasGetTypeID(void);
SCALVEX_EXPORT SCXCanvasRef SCXCanvasRetain(SCXCanvasRef canvas);
SCALVEX_EXPORT void SCXCanvasRelease(SCXCanvasRef canvas);
SCALVEX_EXPORT SCXNodeRef SCXCanvasGetCurrentGroup(SCXCanvasRef canvas);
SCALVEX_EXPORT SCXNodeRef SCXCanvasPushGroup(SCXCanvasRef canvas);
// Pops unless the current group is the root.
SCALVEX_EXPORT void SCXCanvasPopGroup(SCXCanvasRef canvas);
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddRect(SCXCanvasRef canvas, GXRect rect);
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddEllipseInRect(SCXCanvasRef canvas, GXRect rect);
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddLine(SCXCanvasRef canvas, GXPoint from, GXPoint to);
// Adds a path shape with copies of the path's commands; when the path does not
// resolve the empty shape stays and null is returned.
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddPath(SCXCanvasRef canvas, SCXPathRef path);
// The floats are x, y pairs (a lone last number is left out).
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddPolyline(SCXCanvasRef canvas, const double* floats, size_t count);
SCALVEX_EXPORT SCXNodeRef SCXCanvasAddPolygon(SCXCanvasRef canvas, const double* floats, size_t count);

#ifdef __cplusplus
}
#endif
