#pragma once

// Documents made in code, read from files, written as SVG text, and their named
// styles, definitions and colours.

#include "Scalvex/SCXBase.h"
#include "Scalvex/SCXGeometry.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct SCXOpaqueCanvas* SCXCanvasRef;

// Keys of the writing options dictionary (booleans).
extern const DKStringRef kSCXPacked;       // "kSCXPacked": no indentation or line breaks
extern const DKStringRef kSCXOmitHeaders;  // "kSCXOmitHeaders": no comment, doctype or namespaces

// A document with an empty root of that size.
SCXDocumentRef SCXDocumentCreate(double width, double height);
// Reads a file URL with reading options (see SCXDocumentCreateFromData); null on failure.
SCXDocumentRef SCXDocumentCreateFromURL(DKURLRef url, DKDictionaryRef options);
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
SCXDocumentRef SCXDocumentCreateFromDataProvider(const SCXDataProvider* provider, DKDictionaryRef options);
// Appends the document's SVG text to data.
bool SCXDocumentWriteToData(SCXDocumentRef document, DKMutableDataRef data, DKDictionaryRef options);
bool SCXDocumentWriteToURL(SCXDocumentRef document, DKURLRef url, DKDictionaryRef options);
// The document's builder, made on first request (borrowed).
SCXCanvasRef SCXDocumentGetCanvas(SCXDocumentRef document);
// Untagged (3) is refused and changes nothing.
void SCXDocumentSetPreferredColorSpace(SCXDocumentRef document, SCXColorSpace space);
bool SCXDocumentContainsWideGamutContent(SCXDocumentRef document);
bool SCXDocumentIsMonochrome(SCXDocumentRef document);
void SCXDocumentAddNamedStyle(SCXDocumentRef document, DKStringRef name, SCXAttributeMapRef map);
SCXAttributeMapRef SCXDocumentGetNamedStyle(SCXDocumentRef document, DKStringRef name);
void SCXDocumentDefsAddNode(SCXDocumentRef document, SCXNodeRef node);
SCXNodeRef SCXDocumentDefsGetNode(SCXDocumentRef document, DKStringRef identifier);
typedef void (*SCXDocumentDefsEnumerateCallback)(DKStringRef identifier, SCXNodeRef node, bool* stop, void* context);
// Definitions in bytewise identifier order; the identifier string lives for the call.
void SCXDocumentDefsEnumerate(SCXDocumentRef document, SCXDocumentDefsEnumerateCallback callback, void* context);
// The paint's colour; an untagged colour takes the document's preferred space.
SCXColor SCXDocumentGetColorOfPaint(SCXDocumentRef document, SCXPaintRef paint);
SCXColor SCXDocumentGetColorOfGradientStop(SCXDocumentRef document, SCXGradientStopRef stop);

// The programmatic builder: shapes appended under a stack of groups.
DKTypeID SCXCanvasGetTypeID(void);
SCXCanvasRef SCXCanvasRetain(SCXCanvasRef canvas);
void SCXCanvasRelease(SCXCanvasRef canvas);
SCXNodeRef SCXCanvasGetCurrentGroup(SCXCanvasRef canvas);
SCXNodeRef SCXCanvasPushGroup(SCXCanvasRef canvas);
// Pops unless the current group is the root.
void SCXCanvasPopGroup(SCXCanvasRef canvas);
SCXNodeRef SCXCanvasAddRect(SCXCanvasRef canvas, GXRect rect);
SCXNodeRef SCXCanvasAddEllipseInRect(SCXCanvasRef canvas, GXRect rect);
SCXNodeRef SCXCanvasAddLine(SCXCanvasRef canvas, GXPoint from, GXPoint to);
// Adds a path shape with copies of the path's commands; when the path does not
// resolve the empty shape stays and null is returned.
SCXNodeRef SCXCanvasAddPath(SCXCanvasRef canvas, SCXPathRef path);
// The floats are x, y pairs (a lone last number is left out).
SCXNodeRef SCXCanvasAddPolyline(SCXCanvasRef canvas, const double* floats, size_t count);
SCXNodeRef SCXCanvasAddPolygon(SCXCanvasRef canvas, const double* floats, size_t count);

#ifdef __cplusplus
}
#endif
