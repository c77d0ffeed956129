#pragma once

// Fills: how a shape is painted. A fill holds one colour, gradient (axial, radial, conic
// or angular), mesh gradient or image at a time; setting another kind replaces it.
//
// Gradient flags: bits 0-2 edge mode (1 repeat, 2 mirror, 3 unclamped), 6-7 colour
// interpolation (1 linear, 2 non-linear, 3 perceptual), 8-11 stop interpolation (0x100
// midpoint: locations hold (location, absolute midpoint) per stop; 0x200 cubic-bezier:
// (location, x1, y1, x2, y2) per stop; 0x400 smooth). Zero stops make a clear colour,
// one stop that stop's colour.

#include <Vantrel/QXColor.h>
#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXImage.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstddef>
#include <cstdint>

extern "C" {

typedef enum : int32_t {
    QXMeshGradientVertexGrid = 1,
    QXMeshGradientBezierGrid = 2,
    QXMeshGradientCoonsPatches = 3,
    QXMeshGradientTensorProductPatches = 4,
    QXMeshGradientTriangleGrid = 5,
    QXMeshGradientTriangles = 6,
} QXMeshGradientType;

// Cap insets of a nine-part image.
typedef struct QXEdgeInsets {
    double top, left, bottom, right;
} QXEdgeInsets;

VANTREL_EXPORT QXFillRef QXFillCreate(void);

VANTREL_EXPORT void QXFillSetColor(QXFillRef fill, QXColor color);
VANTREL_EXPORT void QXFillSetColorWithSpace(QXFillRef fill, QXColor color, QXColorSpace space);

VANTREL_EXPORT void QXFillSetAxialGradient(QXFillRef fill, GXPoint start, GXPoint end, size_t count,
                                           const QXColor* colors, QXColorSpace space, const double* locations,
                                           uint32_t flags);
VANTREL_EXPORT void QXFillSetRadialGradient(QXFillRef fill, GXPoint startCenter, double startRadius, GXPoint endCenter,
                                            double endRadius, size_t count, const QXColor* colors, QXColorSpace space,
                                            const double* locations, uint32_t flags);
VANTREL_EXPORT void QXFillSetConicGradient(QXFillRef fill, GXPoint center, double angle, size_t count,
                                           const QXColor* colors, QXColorSpace space, const double* locations,
                                           uint32_t flags);
VANTREL_EXPORT void QXFillSetAngularGradient(QXFillRef fill, GXPoint center, double startAngle, double endAngle,
                                             size_t count, const QXColor* colors, QXColorSpace space,
                                             const double* locations, uint32_t flags);
// Two stops derived from the current colour by the style; nothing unless the fill is a colour.
VANTREL_EXPORT void QXFillSetAxialGradientStyle(QXFillRef fill, int32_t style, GXPoint start, GXPoint end);

// positions: count x points-per-element pairs; colors: count x colours-per-element colours.
VANTREL_EXPORT void QXFillSetMeshGradient(QXFillRef fill, int32_t type, const float* positions, const float* colors,
                                          size_t count, size_t width, QXColor background, QXColorSpace space,
                                          uint32_t flags);

// flags: bit 0 splat alpha, 1 dither, 2 linear colour, 3 uncached.
VANTREL_EXPORT void QXFillSetImage(QXFillRef fill, QXImage image, GXAffineTransform transform,
                                   QXInterpolationMode interpolation, QXColor tint, QXColorSpace space, uint32_t flags);
VANTREL_EXPORT void QXFillSetTiledImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect source,
                                        QXInterpolationMode interpolation, QXColor tint, QXColorSpace space,
                                        uint32_t flags);
VANTREL_EXPORT void QXFillSet9PartImage(QXFillRef fill, QXImage image, GXAffineTransform transform, GXRect destination,
                                        QXEdgeInsets insets, bool repeat, QXInterpolationMode interpolation,
                                        QXColor tint, QXColorSpace space, uint32_t flags);

// The headroom the next colours stand for; applied to the current fill when it changes.
VANTREL_EXPORT void QXFillSetHeadroom(QXFillRef fill, float headroom);
VANTREL_EXPORT float QXFillGetHeadroom(QXFillRef fill);
VANTREL_EXPORT void QXFillConcat(QXFillRef fill, GXAffineTransform transform);
VANTREL_EXPORT bool QXFillHasGeometry(QXFillRef fill);
}

// Only the platform colour; none paints clear.
VANTREL_EXPORT void QXFillSetGXColor(QXFillRef fill, const GXColor* color);
