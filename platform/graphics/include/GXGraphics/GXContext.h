#pragma once

// Drawing contexts over Cairo: bitmap contexts with a graphics-state stack,
// transforms, paths, fills and strokes, clipping (paths, rectangles and image
// masks), transparency layers, gradients, patterns, images and blend modes.
//
// Coordinates. A bitmap context presents its pixels with the origin at the
// bottom-left corner and y pointing up: a fresh context's transform is the
// identity, one unit is one pixel, and the pixel row stored first (the top row)
// spans y = height - 1 ... height. The flip to Cairo's top-down rows is made once,
// in the base transform of the bitmap, and never shows: ctm() is relative to this
// base space. Callers that think top-down (SVG drawing) flip once themselves:
//     context.scaleCTM(1, -1);
//     context.translateCTM(0, -height);
// after which (0, 0) is the top-left corner and y points down.
//
// What Cairo lacks is emulated here, in one place each: the global alpha, clipping
// to an image mask, the plus-darker blend mode and 8-bit grey contexts without
// alpha. Cairo's error states never escape: invalid numbers (a singular transform,
// a bad dash pattern, negative widths) make the drawing they concern draw nothing
// instead of poisoning the context.
//
// A context is used by one thread at a time; separate contexts may draw on
// separate threads at once.

#include <GXGraphics/GXGraphicsExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXColorSpace.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXGradient.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>
#include <GXGraphics/GXPattern.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class GXFont;
struct GXGlyphLine;

// How a drawing operation combines with what lies beneath. The separable and
// non-separable modes follow the W3C compositing formulas; the Porter-Duff
// modes name the source as what is drawn and the destination as the backdrop.
enum class GXBlendMode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
    clear,
    copy,
    sourceIn,
    sourceOut,
    sourceAtop,
    destinationOver,
    destinationIn,
    destinationOut,
    destinationAtop,
    xorMode,
    // Premultiplied channels and alpha added, each limited to 1.
    plusLighter,
    // The darkness (alpha - colour) of source and backdrop added: see blend_modes.cpp.
    plusDarker,
};

enum class GXInterpolationQuality {
    defaultQuality, // the same as medium
    none,           // nearest pixel
    low,
    medium,
    high,
};

class GX_GRAPHICS_EXPORT GXContext {
public:
    // An RGBA bitmap: 8 bits per component, premultiplied alpha first in 32-bit
    // little-endian words (B, G, R, A in memory), rows chosen by Cairo, cleared to
    // transparent. space must be an RGB space. None for a zero or overlarge size
    // (more than GXContext::maximumSide on a side) or when memory runs out.
    static std::unique_ptr<GXContext> makeBitmap(size_t width, size_t height, const GXColorSpace& space);

    // The same layout over the caller's bytes, taken as they are (premultiplied, rows
    // of bytesPerRow bytes, a multiple of 4 and at least 4 x width): drawing lands in
    // them directly, so a caller that keeps the pixels needs no copy. The bytes must
    // outlive the context. None when a size is zero or too large or bytesPerRow does
    // not fit.
    static std::unique_ptr<GXContext> makeBitmap(uint8_t* data, size_t width, size_t height, size_t bytesPerRow,
                                                 const GXColorSpace& space);

    // An 8-bit grey bitmap without alpha over the caller's bytes, rows of
    // bytesPerRow bytes (at least width). space must be a grey space. The bytes are
    // the initial contents; drawing lands in them at flush(), data(), makeImage()
    // and destruction, so the caller reads them after one of those and does not
    // write them while the context lives. Colours are matched into the grey space and
    // composited over the existing grey as if it were opaque; alpha is not stored.
    // None when a size is zero or too large, or bytesPerRow is too small.
    static std::unique_ptr<GXContext> makeGrayBitmap(uint8_t* data, size_t width, size_t height, size_t bytesPerRow,
                                                     const GXColorSpace& space);

    // An 8-bit alpha-only bitmap (coverage): drawing stores only alpha, colours
    // are ignored. Owns its bytes, rows chosen by Cairo, cleared to 0. Its
    // colorSpace() is sRGB in name only. None for a zero or overlarge size.
    static std::unique_ptr<GXContext> makeAlphaBitmap(size_t width, size_t height);

    static constexpr size_t maximumSide = 32767;

    ~GXContext();
    GXContext(const GXContext&) = delete;
    GXContext& operator=(const GXContext&) = delete;

    size_t width() const;
    size_t height() const;
    size_t bytesPerRow() const;
    // True for contexts made by makeGrayBitmap.
    bool isGray() const;
    // True for contexts made by makeAlphaBitmap.
    bool isAlphaOnly() const;
    const GXColorSpace& colorSpace() const;
    // The pixels, up to date (a grey context writes its drawing back first).
    uint8_t* data();
    // Writes pending drawing of a grey context into the caller's bytes.
    void flush();
    // A copy of the current pixels: premultiplied-first little32 RGBA for RGBA
    // contexts, one grey byte per pixel for grey contexts, in the context's space;
    // one alpha byte per pixel (alphaOnly) for alpha contexts.
    GXImage makeImage();

    // Graphics state: transform, clip (paths and masks), colours, patterns,
    // alpha, blend mode, line style and interpolation quality. Unbalanced restores
    // and a restore across a transparency layer are programming errors.
    void saveGState();
    void restoreGState();

    // Transforms prepend, as usual: a point is first translated (scaled, rotated,
    // mapped by t) and then by the previous transform.
    void translateCTM(GXFloat dx, GXFloat dy);
    void scaleCTM(GXFloat sx, GXFloat sy);
    // Angle in radians, turning the x axis towards the y axis (counter-clockwise).
    void rotateCTM(GXFloat angle);
    void concatCTM(const GXAffineTransform& t);
    // The transform from user space to the base space of the bitmap.
    GXAffineTransform ctm() const;
    // Replaces the transform (relative to the base space).
    void setCTM(const GXAffineTransform& t);

    // Colours are matched into the context's space when set. A colour whose space
    // cannot be matched is drawn as transparent.
    void setFillColor(const GXColor& color);
    void setStrokeColor(const GXColor& color);
    // Fills then paint with the pattern's cells; alpha scales them (on top of the
    // global alpha). Setting a fill colour ends the pattern fill.
    void setFillPattern(const GXPattern& pattern, double alpha = 1);
    // Global alpha, clamped to 0...1, applied to every drawing operation and to
    // transparency layers when they end.
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(GXBlendMode mode);
    GXBlendMode blendMode() const;
    void setInterpolationQuality(GXInterpolationQuality quality);
    GXInterpolationQuality interpolationQuality() const;

    // Line style, in user space at the time of stroking.
    void setLineWidth(GXFloat width); // negative widths count as 0
    void setLineCap(GXLineCap cap);
    void setLineJoin(GXLineJoin join);
    void setMiterLimit(GXFloat limit);
    // An empty pattern, or one that draws solid lines by GXStrokeStyle's rule, removes dashing.
    void setLineDash(GXFloat phase, std::span<const GXFloat> lengths);
    const GXStrokeStyle& strokeStyle() const;

    // The current path: built in user space, mapped by the transform in force when
    // each element is added (so it survives later transform changes), consumed by
    // fill, stroke and clip operations.
    void beginPath();
    void addPath(const GXPath& path);
    void addRect(const GXRect& rect);
    void addEllipseInRect(const GXRect& rect);
    bool isPathEmpty() const;
    // The current path in current user space.
    GXPath currentPath() const;
    // The tight bounding box of the current path in user space (null when empty).
    GXRect pathBoundingBox() const;
    // Replaces the current path by the outline of its stroke with the current line style.
    void replacePathWithStrokedPath();

    void fillPath(GXPathFillRule rule = GXPathFillRule::winding);
    void strokePath();
    void fillRect(const GXRect& rect);
    void strokeRect(const GXRect& rect);
    void fillEllipseInRect(const GXRect& rect);
    void strokeEllipseInRect(const GXRect& rect);
    // Fills a shaped line's glyphs, their outlines mapped by t, as adding
    // font.linePath(line, t) to the current path and filling it would, except
    // that glyphs overlapping each other are covered once each rather than
    // combined by the rule (which applies within each glyph). The glyphs' coverage
    // is kept with the font's face for later draws at the same size and place.
    void fillGlyphs(const GXFont& font, const GXGlyphLine& line, const GXAffineTransform& t,
                    GXPathFillRule rule = GXPathFillRule::winding);

    // Clipping narrows the clip of the current graphics state.
    void clip(GXPathFillRule rule = GXPathFillRule::winding); // to the current path
    void clipToRect(const GXRect& rect);
    // To an image mask stretched over rect (the image's first row at the top of
    // rect); nothing outside rect stays visible. The mask's coverage is the image's
    // alpha when it has one, else its grey level (an RGB image without alpha counts
    // by its luminance): 255 lets drawing through fully, 0 hides it.
    void clipToMask(const GXRect& rect, const GXImage& mask);

    // Until the matching end, drawing goes into a transparent layer that the end
    // composites with the alpha, blend mode and mask clip in force at the begin.
    // Inside the layer alpha is 1 and the blend mode normal. Layers nest and pair
    // with graphics-state saves: a layer's end restores the state of its begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Gradients paint the whole clip area with the global alpha and blend mode.
    void drawLinearGradient(const GXGradient& gradient, GXPoint start, GXPoint end, uint32_t options);
    // Between the circle (startCenter, startRadius) at location 0 and the circle
    // (endCenter, endRadius) at location 1.
    void drawRadialGradient(const GXGradient& gradient, GXPoint startCenter, GXFloat startRadius, GXPoint endCenter,
                            GXFloat endRadius, uint32_t options);

    // Draws the image stretched over rect, its first row at the top of rect
    // (at maxY in the context's y-up space), matched into the context's space and
    // resampled with the interpolation quality.
    void drawImage(const GXRect& rect, const GXImage& image);

    struct Impl;

private:
    explicit GXContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
