#pragma once

// Coloured tiling patterns: a cell drawn by a callback, repeated at fixed steps.
// A plain value; copies share the callback.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXGeometry.h>

#include <functional>

class GXContext;

class GX_GRAPHICS_EXPORT GXPattern {
public:
    // Draws one cell into the context it is given, in pattern space. The context
    // is clipped to the bounds and is a fresh bitmap context of the painted
    // context's kind and colour space; the callback may draw anything, colours included.
    using DrawCell = std::function<void(GXContext& cell)>;

    // bounds: the cell in pattern space. matrix: maps pattern space to the
    // painted context's base space (its coordinates before any transform was
    // applied), so callers that want the pattern to follow the current transform
    // concatenate it themselves. xStep, yStep: the distance between neighbouring
    // cells in pattern space; cells start at the bounds' origin. A step that is not
    // positive and finite makes the pattern paint nothing.
    GXPattern(GXRect bounds, GXAffineTransform matrix, GXFloat xStep, GXFloat yStep, DrawCell drawCell);

    const GXRect& bounds() const { return bounds_; }
    const GXAffineTransform& matrix() const { return matrix_; }
    GXFloat xStep() const { return xStep_; }
    GXFloat yStep() const { return yStep_; }
    const DrawCell& drawCell() const { return drawCell_; }

private:
    GXRect bounds_;
    GXAffineTransform matrix_;
    GXFloat xStep_;
    GXFloat yStep_;
    DrawCell drawCell_;
};
