#pragma once

// The graphics layer's plain geometry values as the C interface passes them.
// C++ callers get the graphics layer's own types; C callers get structures of
// the same layout, so one declaration of each function serves both.

#ifdef __cplusplus
#include <GXGraphics/GXGeometry.h>
#include <type_traits>
class GXPath;
class GXImage;
class GXColor;
class GXColorSpace;
// The C functions return these by value, so they must travel exactly as the C structures do.
static_assert(std::is_trivially_copyable_v<GXRect> && std::is_standard_layout_v<GXRect> && sizeof(GXRect) == 32);
static_assert(std::is_trivially_copyable_v<GXAffineTransform> && sizeof(GXAffineTransform) == 48);
static_assert(std::is_trivially_copyable_v<GXSize> && std::is_trivially_copyable_v<GXPoint>);
#if defined(__clang__)
// Same layout as the C structures above (asserted), so returning them with C linkage is sound.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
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
typedef struct GXColor GXColor;
typedef struct GXColorSpace GXColorSpace;
#endif
