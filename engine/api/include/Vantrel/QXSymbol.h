#pragma once

// The value types of symbols: the styles a symbol layer is painted in and the rendering
// modes a symbol is drawn in.

#include <cstdint>

// Symbol styles: which of the symbol's colours (or none) paints a layer.
typedef uint32_t QXSymbolStyle;
enum : QXSymbolStyle {
    kQXSymbolStylePrimary = 0,
    kQXSymbolStylePrimary2 = 1,
    kQXSymbolStylePrimary3 = 2,
    kQXSymbolStylePrimary4 = 3,
    kQXSymbolStylePrimary5 = 4,
    kQXSymbolStyleSecondary = 5,
    kQXSymbolStyleTertiary = 6,
    kQXSymbolStyleQuaternary = 7,
    kQXSymbolStyleQuinary = 8,
    kQXSymbolStyleNamedColor = 9,
    kQXSymbolStyleNone = 10,
    kQXSymbolStyleModelColor = 11,
    kQXSymbolStyleCustom = 12,
};

// Rendering modes. The three values from 128 choose hierarchical or palette layers with the
// slash and badge layers treated specially (see the glyph builder).
typedef uint32_t QXSymbolRenderingMode;
enum : QXSymbolRenderingMode {
    kQXSymbolRenderingModePreferred = 0,
    kQXSymbolRenderingModeMonochrome = 1,
    kQXSymbolRenderingModeMulticolor = 2,
    kQXSymbolRenderingModeHierarchical = 3,
    kQXSymbolRenderingModePalette = 4,
    kQXSymbolRenderingModeNone = 5,
    kQXSymbolRenderingModeHierarchicalUnslashed = 128,
    kQXSymbolRenderingModeHierarchicalSwapped = 129,
    kQXSymbolRenderingModePaletteSwapped = 130,
};
