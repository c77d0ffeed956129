#pragma once

// The graphics layer's plain geometry values as the C interface passes them.
// C++ callers get the graphics layer's own types; C callers get structures of
// the same layout, so one declaration of each function serves both.

#ifdef __cplusplus
#include <GXGraphics/GXGeometry.h>
class GXPath;
class GXImage;
#else
typedef struct GXPoint {
    double x;
    double y;
} GXPoint;

typedef struct GXSize {
    double width;
    double height;
} GXSize;

typedef struct GXRect {
    GXPoint origin;
    GXSize size;
} GXRect;

typedef struct GXAffineTransform {
    double a, b, c, d, tx, ty;
} GXAffineTransform;

// Platform paths and images are C++ objects; C callers only hand them around.
typedef struct GXPath GXPath;
typedef struct GXImage GXImage;
#endif
