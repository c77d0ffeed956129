#pragma once

// Glyph rendering parameters for clients that place or draw glyphs themselves: how finely
// glyph positions are quantised under a transform, where a position lands once quantised,
// and how much glyph outlines are grown for a rendering style.

#include <Vantrel/QXDisplayList.h>
#include <Vantrel/QXPath.h>
#include <Vantrel/QXStroke.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXGeometry.h>

#include <cstdint>
#include <memory>

extern "C" {

// Steps per device pixel in x and y ((0, 0) when positions are not quantised).
VANTREL_EXPORT GXSize QXShapeGetFontQuantizationLevel(GXAffineTransform transform, uint32_t renderingStyle);
// How far the position moves, in device pixels, to reach its quantised place.
VANTREL_EXPORT GXSize QXShapeGetPredictedFontQuantizationError(GXAffineTransform transform, GXSize level,
                                                               GXPoint position);
// The outline growth of the style at the transform's scale; the first argument is unused.
VANTREL_EXPORT GXSize QXShapeGetFontDilationParameters(const void* unused, GXAffineTransform transform,
                                                       uint32_t renderingStyle, GXSize dilation);

// Shapes: what is drawn or clipped to. Each setter replaces the shape, taking the cheapest
// form that draws it exactly. Corner styles are QXRoundedCornerStyle values; a line width
// not above 0 strokes nothing.
VANTREL_EXPORT QXShapeRef QXShapeCreate(void);
VANTREL_EXPORT void QXShapeSetEmpty(QXShapeRef shape);
VANTREL_EXPORT void QXShapeSetInfinite(QXShapeRef shape);
VANTREL_EXPORT void QXShapeSetRect(QXShapeRef shape, GXRect rect);
VANTREL_EXPORT void QXShapeSetStrokedRect(QXShapeRef shape, GXRect rect, double lineWidth);
VANTREL_EXPORT void QXShapeSetRoundedRect(QXShapeRef shape, GXRect rect, double cornerRadius,
                                          QXRoundedCornerStyle style);
VANTREL_EXPORT void QXShapeSetRoundedRectWithCornerSize(QXShapeRef shape, GXRect rect, GXSize cornerSize,
                                                        QXRoundedCornerStyle style);
VANTREL_EXPORT void QXShapeSetRoundedRectWithCornerRadii(QXShapeRef shape, GXRect rect, QXCornerRadii radii,
                                                         QXRoundedCornerStyle style);
VANTREL_EXPORT void QXShapeSetStrokedRoundedRect(QXShapeRef shape, GXRect rect, double cornerRadius,
                                                 QXRoundedCornerStyle style, double lineWidth);
VANTREL_EXPORT void QXShapeSetStrokedRoundedRectWithCornerRadii(QXShapeRef shape, GXRect rect, QXCornerRadii radii,
                                                                QXRoundedCornerStyle style, double lineWidth);
VANTREL_EXPORT void QXShapeSetEllipseInRect(QXShapeRef shape, GXRect rect);
VANTREL_EXPORT void QXShapeSetCircle(QXShapeRef shape, GXPoint center, double radius);
VANTREL_EXPORT void QXShapeSetStrokedCircle(QXShapeRef shape, GXPoint center, double radius, double lineWidth);
VANTREL_EXPORT void QXShapeSetStrokedLine(QXShapeRef shape, GXPoint from, GXPoint to, double lineWidth, QXLineCap cap);
VANTREL_EXPORT void QXShapeSetPath(QXShapeRef shape, QXPath path, const GXAffineTransform* transform);
// An odd number of dash lengths is used twice over.
VANTREL_EXPORT void QXShapeSetStrokedPath(QXShapeRef shape, QXPath path, const GXAffineTransform* transform,
                                          double lineWidth, QXLineCap cap, QXLineJoin join, double miterLimit,
                                          double dashPhase, const double* dashes, size_t dashCount);
VANTREL_EXPORT void QXShapeSetEOFill(QXShapeRef shape, bool evenOdd);
VANTREL_EXPORT bool QXShapeGetEOFill(QXShapeRef shape);
// 0 antialiased, 1 aliased, 2 inner, 3 outer, 4 signed distance.
VANTREL_EXPORT void QXShapeSetRenderingMode(QXShapeRef shape, uint32_t mode);
VANTREL_EXPORT uint32_t QXShapeGetRenderingMode(QXShapeRef shape);
VANTREL_EXPORT void QXShapeSetAntialiased(QXShapeRef shape, bool antialiased);
VANTREL_EXPORT bool QXShapeIsAntialiased(QXShapeRef shape);
VANTREL_EXPORT void QXShapeSetRenderingModeArgument(QXShapeRef shape, double argument);
VANTREL_EXPORT double QXShapeGetRenderingModeArgument(QXShapeRef shape);
// Act on a glyph run only: the outline growth (width, height) and whether colour bitmaps
// of the font are drawn.
VANTREL_EXPORT void QXShapeSetCustomGlyphDilation(QXShapeRef shape, GXSize dilation);
VANTREL_EXPORT void QXShapeSetShouldDrawBitmapRuns(QXShapeRef shape, bool shouldDrawBitmapRuns);
VANTREL_EXPORT GXRect QXShapeGetBoundingRect(QXShapeRef shape);
}

// A run of glyphs of the font, placed in its em units (the drawing's transform carries the
// font size, so the font's own size does not matter).
VANTREL_EXPORT void QXShapeSetGlyphs(QXShapeRef shape, const uint16_t* glyphs, const GXPoint* positions, size_t count,
                                     const GXFont& font, uint32_t renderingStyle);
VANTREL_EXPORT void QXShapeSetGlyphsWithDilation(QXShapeRef shape, const uint16_t* glyphs, const GXPoint* positions,
                                                 size_t count, const GXFont& font, uint32_t renderingStyle,
                                                 GXSize dilation, bool shouldDrawBitmapRuns);

// A client's stroke object (a line or particle stroke), which the shape keeps.
VANTREL_EXPORT void QXShapeSetStroke(QXShapeRef shape, std::shared_ptr<QXStroke> stroke);
// A platform path, under an optional transform.
VANTREL_EXPORT void QXShapeSetGXPath(QXShapeRef shape, const GXPath& path, const GXAffineTransform* transform);
