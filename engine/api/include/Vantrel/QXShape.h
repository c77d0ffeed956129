#pragma once

// Glyph rendering parameters for clients that place or draw glyphs themselves: how finely
// glyph positions are quantised under a transform, where a position lands once quantised,
// and how much glyph outlines are grown for a rendering style.

#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXGeometry.h>

#include <cstdint>

extern "C" {

// Steps per device pixel in x and y ((0, 0) when positions are not quantised).
VANTREL_EXPORT GXSize QXShapeGetFontQuantizationLevel(GXAffineTransform transform, uint32_t renderingStyle);
// How far the position moves, in device pixels, to reach its quantised place.
VANTREL_EXPORT GXSize QXShapeGetPredictedFontQuantizationError(GXAffineTransform transform, GXSize level,
                                                               GXPoint position);
// The outline growth of the style at the transform's scale; the first argument is unused.
VANTREL_EXPORT GXSize QXShapeGetFontDilationParameters(const void* unused, GXAffineTransform transform,
                                                       uint32_t renderingStyle, GXSize dilation);
}
