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

#ifdef __cplusplus

#include <Vantrel/QXColor.h>
#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXGeometry.h>

#include <cstddef>
#include <string>
#include <vector>

// The symbols the engine ships, by name ("plus", "chevron.down", ...), sorted.
VANTREL_EXPORT std::vector<std::string> QXSymbolShippedNames();

// Draws a shipped symbol into the rectangle of a platform context (whose user space is y up
// from the bottom-left), scaled to its height and centred across it: the symbol's layers for
// the rendering mode, painted with the colours by colour index (0 primary, 1 secondary, 2
// tertiary, ...). The symbol is drawn into a display list, which is rendered into the
// context. False for a name the engine does not ship (nothing is drawn).
VANTREL_EXPORT bool QXSymbolDrawShipped(const char* name, QXSymbolRenderingMode mode, const QXColor* colors,
                                        size_t colorCount, ::GXContext& context, GXRect rect);

#endif
