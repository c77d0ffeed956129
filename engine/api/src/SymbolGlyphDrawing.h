#pragma once

// A symbol glyph drawn into a rectangle of a platform context, as QXSymbolDrawShipped draws
// the shipped ones: scaled to the rectangle's height and centred across it, in the rendering
// mode with the colours by index.

#include <Vantrel/QXSymbol.h>

#include "symbols/VectorGlyph.h"

namespace QX::Symbol {

void draw_glyph_in_rect(const VectorGlyph& glyph, QXSymbolRenderingMode mode, const QXColor* colors, size_t colorCount,
                        ::GXContext& context, GXRect rect);

} // namespace QX::Symbol
