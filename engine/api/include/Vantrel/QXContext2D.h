#pragma once

// The engine's 2-D drawing context. A context keeps the graphics state (transform, clips,
// soft mask, shadow, alpha, compositing, paints, line and text settings) and hands every
// primitive, with that state, to its delegate. One delegate draws onto a platform bitmap
// context; the display list's delegate records what is drawn as drawing-state calls, so
// code written against this context can draw into a display list unchanged.

#include <Vantrel/VantrelExport.h>

#include <GXGraphics/GXColor.h>
#include <GXGraphics/GXContext.h>
#include <GXGraphics/GXFont.h>
#include <GXGraphics/GXGeometry.h>
#include <GXGraphics/GXGradient.h>
#include <GXGraphics/GXImage.h>
#include <GXGraphics/GXPath.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QXContext2D;

// Path drawing modes.
enum class QXPathDrawingMode : int32_t { fill = 0, evenOddFill = 1, stroke = 2, fillStroke = 3, evenOddFillStroke = 4 };

// Text drawing modes, numbered as the text rendering modes of page-description formats.
enum class QXTextDrawingMode : int32_t {
    fill = 0,
    stroke = 1,
    fillStroke = 2,
    invisible = 3,
    fillClip = 4,
    strokeClip = 5,
    fillStrokeClip = 6,
    clip = 7
};

// Status answers of the delegate's primitives.
enum : int32_t { QXContext2DDone = 0, QXContext2DNoMemory = 1000, QXContext2DUnhandled = 1006 };

struct QXContext2DShading;

// A paint: a colour, or a pattern. A pattern repeats cells over the plane, each an image
// or drawn by a drawing of its own, whose colour the paint's colour replaces (uncoloured:
// the cells are masks it tints) or not (coloured); or it paints a shading.
struct VANTREL_EXPORT QXContext2DPaint {
    GXColor color = GXColor::black();
    struct ImagePattern {
        enum class Kind : int32_t { image = 0, drawn = 1, shading = 2 };
        Kind kind = Kind::image;
        std::optional<GXImage> image; // image patterns: the cell, placed at the pattern phase
        GXAffineTransform matrix;     // pattern space to the default space of the context
        bool uncolored = false;
        // Drawn patterns: cells of bounds (pattern space), repeated every xStep, yStep,
        // each drawn by drawCell in pattern space.
        GXRect bounds;
        double xStep = 0, yStep = 0;
        std::function<void(QXContext2D&)> drawCell;
        // Shading patterns: the shading, in pattern space.
        std::shared_ptr<const QXContext2DShading> shading;
    };
    std::shared_ptr<const ImagePattern> pattern;
};

// One entry of the clip stack, in the context's default space (its transform applied).
struct VANTREL_EXPORT QXContext2DClip {
    enum class Type : int32_t { rect = 0, path = 2, mask = 3 };
    enum class Mode : int32_t { fill = 0, evenOddFill = 1, stroke = 2 };
    Type type = Type::rect;
    Mode mode = Mode::fill;
    bool antialias = true;
    GXRect rect;                 // rect clips; the mask's rectangle (user space under matrix) for masks
    GXPath path;                 // path clips (device space), or the user-space outline of stroked clips
    std::optional<GXImage> mask; // mask clips: coverage by alpha, else grey level
    GXAffineTransform matrix;    // stroked clips and masks: their user space to default space
    GXStrokeStyle stroke;        // stroked clips
};

// Shared, immutable parts of the graphics state carry an identifier that changes whenever
// they do, so that a delegate can tell in one comparison whether to rebuild its view.
struct VANTREL_EXPORT QXContext2DClipStack {
    uint32_t identifier = 0;
    std::vector<QXContext2DClip> clips;
    GXRect boundingRect() const; // default space; infinite when no clip bounds it
};

struct VANTREL_EXPORT QXContext2DSoftMask {
    uint32_t identifier = 0;
    GXRect bounds;            // of the content, in mask space
    GXAffineTransform matrix; // mask space to the context's default space
    std::optional<GXColor> background;
    // Maps each 8-bit coverage value; none or the identity keeps the mask as drawn.
    std::function<uint8_t(uint8_t)> transfer;
    // Draws the mask's content; coverage is its luminance over the background, else alpha.
    std::function<void(QXContext2D&)> draw;
};

struct VANTREL_EXPORT QXContext2DShadow {
    uint32_t identifier = 0;
    double elevation = 45; // degrees above the page
    double azimuth = 270;  // degrees, the direction the light comes from
    double height = 0;
    double radius = 0;
    GXColor color = GXColor::black().withAlpha(1.0 / 3);
    int32_t drawingOrder = 0; // 0: the shadow alone; anything else with its content
};

// A colour function over an axis, a circle pair or an angle.
struct VANTREL_EXPORT QXContext2DShading {
    enum class Type : int32_t { axial = 1, radial = 2, conic = 3 };
    Type type = Type::axial;
    GXPoint start, end; // axial ends, radial centres, the conic centre (start)
    double startRadius = 0, endRadius = 0, angle = 0;
    bool extendStart = false, extendEnd = false;
    GXColorSpace colorSpace = GXColorSpace::sRGB();
    double domain[2] = {0, 1};
    // Writes the colour components at t (alpha last, optional); answers how many it wrote.
    std::function<size_t(double t, double* components)> function;
    std::optional<GXRect> bounds; // user space; none is the whole plane
    std::optional<GXColor> background;
};

struct VANTREL_EXPORT QXContext2DState {
    GXAffineTransform ctm;
    std::shared_ptr<const QXContext2DClipStack> clipStack;
    std::shared_ptr<const QXContext2DSoftMask> softMask;
    std::shared_ptr<const QXContext2DShadow> shadow;
    double alpha = 1;
    GXBlendMode compositeOperation = GXBlendMode::normal;
    QXContext2DPaint fill, stroke;
    GXStrokeStyle line;
    GXInterpolationQuality interpolationQuality = GXInterpolationQuality::defaultQuality;
    bool shouldAntialias = true;
    GXSize patternPhase;
    std::optional<GXFont> font;
    double fontSize = 0;
    QXTextDrawingMode textDrawingMode = QXTextDrawingMode::fill;
    uint32_t glyphRenderingStyle = 0xffffffffu;
    GXSize fontDilation;
    bool shouldDrawBitmapRuns = true;
    float targetHeadroom = 0;

    // The line width to stroke with under transform: a zero width is one device pixel.
    double lineWidthAdjusted(const GXAffineTransform& transform) const;
};

// What the destination allows, fixed for a context's life.
struct VANTREL_EXPORT QXContext2DRenderingState {
    GXAffineTransform baseTransform;
    bool allowsAntialiasing = true;
    uint32_t glyphRenderingStyle = 0xffffffffu;
};

// What turns primitives into pixels or records. Every call gets the rendering state R and
// the graphics state G in force; status answers are QXContext2DDone unless stated.
class VANTREL_EXPORT QXContext2DDelegate {
public:
    using R = QXContext2DRenderingState;
    using G = QXContext2DState;
    virtual ~QXContext2DDelegate();
    // The transform from the context's default space (where its transform starts) to
    // device pixels, and the surface's bounds in the default space.
    virtual GXAffineTransform transform() const = 0;
    virtual GXRect bounds() const = 0;

    // QXContext2DUnhandled for dashed rectangle strokes the delegate leaves to paths.
    virtual int32_t drawRects(const R&, const G&, QXPathDrawingMode mode, std::span<const GXRect> rects) = 0;
    // A path has G's transform applied; a direct one is in user space as it was given.
    virtual int32_t drawPath(const R&, const G&, QXPathDrawingMode mode, const GXPath& path, bool direct) = 0;
    // source: a rectangle of the image in pixels.
    virtual int32_t drawImage(const R&, const G&, const GXRect& rect, const GXImage& image,
                              const std::optional<GXRect>& source) = 0;
    virtual int32_t drawImages(const R&, const G&, std::span<const GXRect> rects, std::span<const GXImage> images,
                               std::span<const GXRect> clipRects) = 0;
    // positions in text space, mapped by textMatrix, then by G's transform.
    virtual int32_t drawGlyphs(const R&, const G&, const GXAffineTransform& textMatrix,
                               std::span<const uint16_t> glyphs, std::span<const GXPoint> positions) = 0;
    virtual int32_t drawShading(const R&, const G&, const QXContext2DShading& shading) = 0;
    // options: GXGradientDrawingOptions (bit 0 before the start, bit 1 after the end).
    virtual int32_t drawLinearGradient(const R&, const G&, const GXGradient& gradient, GXPoint start, GXPoint end,
                                       uint32_t options) = 0;
    virtual int32_t drawRadialGradient(const R&, const G&, const GXGradient& gradient, GXPoint startCenter,
                                       double startRadius, GXPoint endCenter, double endRadius, uint32_t options) = 0;
    virtual int32_t drawConicGradient(const R&, const G&, const GXGradient& gradient, GXPoint center, double angle) = 0;
    // Named operations with a parameter; QXContext2DUnhandled for names not known.
    virtual int32_t operation(const R&, const G&, const std::string& name, const void* parameter) = 0;
    virtual void beginTransparencyLayer(const R&, const G&) = 0;
    virtual void endTransparencyLayer(const R&, const G&) = 0;
    // An offscreen layer over rect (user space) that a drawLayer later composites; none when
    // it cannot be made.
    virtual std::unique_ptr<QXContext2DDelegate> createLayer(const R&, const G&, const GXRect& rect) = 0;
    // Called on the layer's delegate: composites it into destination over rect.
    virtual int32_t drawLayer(const R&, const G&, const GXRect& rect, QXContext2DDelegate& destination) = 0;
};

// The names of the operations the display list's delegate understands.
extern VANTREL_EXPORT const char* const QXContext2DOperationClear;   // "clear": the clip made transparent
extern VANTREL_EXPORT const char* const QXContext2DOperationErase;   // "erase": the clip made white
extern VANTREL_EXPORT const char* const QXContext2DOperationTextRun; // "QXDisplayListAttributeTextRun"
// "QXShapeRenderingMode"; the parameter is a QXContext2DRenderingModeRequest or null.
extern VANTREL_EXPORT const char* const QXContext2DOperationRenderingMode;
struct QXContext2DRenderingModeRequest {
    std::optional<uint32_t> value;
    std::optional<double> argument; // user units
};

class VANTREL_EXPORT QXContext2D {
public:
    QXContext2D(std::shared_ptr<QXContext2DDelegate> delegate, QXContext2DRenderingState rendering = {});
    // Draws onto a platform bitmap context, whose transform and clip become the base.
    static std::unique_ptr<QXContext2D> makeWithGXContext(::GXContext& context);

    QXContext2DDelegate& delegate() const { return *delegate_; }
    const QXContext2DRenderingState& renderingState() const { return rendering_; }
    const QXContext2DState& state() const { return state_; }
    // Back to a fresh state with no saved states, as a pooled context is handed out.
    void resetState();
    void replaceState(QXContext2DState state) { state_ = std::move(state); }

    // Unbalanced restores are ignored: there is nothing saved to go back to.
    void saveGState();
    void restoreGState();
    size_t savedStateCount() const { return saved_.size(); }

    void concatCTM(const GXAffineTransform& t);
    void translateCTM(double dx, double dy) { concatCTM(GXAffineTransform::makeTranslation(dx, dy)); }
    void scaleCTM(double sx, double sy) { concatCTM(GXAffineTransform::makeScale(sx, sy)); }
    void rotateCTM(double angle) { concatCTM(GXAffineTransform::makeRotation(angle)); }
    void setCTM(const GXAffineTransform& t);
    GXAffineTransform ctm() const { return state_.ctm; }
    // User space to device pixels: the context's transform, then the delegate's.
    GXAffineTransform userToDevice() const { return state_.ctm.concat(delegate_->transform()); }
    // What can still be drawn on, in user space: the clips within the delegate's bounds.
    GXRect clipBoundingBox() const;

    void clipToRect(const GXRect& rect);
    void clipToPath(const GXPath& path, GXPathFillRule rule = GXPathFillRule::winding);
    void clipToStrokedPath(const GXPath& path);
    void clipToMask(const GXRect& rect, const GXImage& mask);
    void setSoftMask(std::shared_ptr<QXContext2DSoftMask> mask);
    // Shadow of everything drawn from now on; none removes it.
    void setShadow(std::optional<QXContext2DShadow> shadow);

    void setAlpha(double alpha);
    void setCompositeOperation(GXBlendMode mode) { state_.compositeOperation = mode; }
    void setFillColor(const GXColor& color) { state_.fill = {color, nullptr}; }
    void setStrokeColor(const GXColor& color) { state_.stroke = {color, nullptr}; }
    void setFillPaint(QXContext2DPaint paint) { state_.fill = std::move(paint); }
    void setStrokePaint(QXContext2DPaint paint) { state_.stroke = std::move(paint); }
    void setLineWidth(double width) { state_.line.lineWidth = width < 0 ? 0 : width; }
    void setLineCap(GXLineCap cap) { state_.line.lineCap = cap; }
    void setLineJoin(GXLineJoin join) { state_.line.lineJoin = join; }
    void setMiterLimit(double limit) { state_.line.miterLimit = limit; }
    void setLineDash(double phase, std::span<const double> lengths);
    void setInterpolationQuality(GXInterpolationQuality quality) { state_.interpolationQuality = quality; }
    void setShouldAntialias(bool antialias) { state_.shouldAntialias = antialias; }
    void setPatternPhase(GXSize phase) { state_.patternPhase = phase; }
    void setFont(const GXFont& font) { state_.font = font; }
    void setFontSize(double size) { state_.fontSize = size; }
    void setTextDrawingMode(QXTextDrawingMode mode) { state_.textDrawingMode = mode; }
    void setTargetHeadroom(float headroom) { state_.targetHeadroom = headroom; }

    int32_t drawRects(QXPathDrawingMode mode, std::span<const GXRect> rects);
    int32_t fillRect(const GXRect& rect) { return drawRects(QXPathDrawingMode::fill, {&rect, 1}); }
    int32_t drawPath(QXPathDrawingMode mode, const GXPath& path);
    // The same drawing, with the path handed on in user space instead of mapped first.
    int32_t drawPathDirect(QXPathDrawingMode mode, const GXPath& path);
    int32_t drawImage(const GXRect& rect, const GXImage& image);
    int32_t drawImageFromRect(const GXRect& rect, const GXImage& image, const GXRect& source);
    int32_t drawImages(std::span<const GXRect> rects, std::span<const GXImage> images,
                       std::span<const GXRect> clipRects = {});
    int32_t drawGlyphs(const GXAffineTransform& textMatrix, std::span<const uint16_t> glyphs,
                       std::span<const GXPoint> positions);
    int32_t drawShading(const QXContext2DShading& shading);
    int32_t drawLinearGradient(const GXGradient& gradient, GXPoint start, GXPoint end, uint32_t options);
    int32_t drawRadialGradient(const GXGradient& gradient, GXPoint startCenter, double startRadius, GXPoint endCenter,
                               double endRadius, uint32_t options);
    int32_t drawConicGradient(const GXGradient& gradient, GXPoint center, double angle);
    int32_t operation(const std::string& name, const void* parameter = nullptr);

    // Until the matching end, drawing goes into a layer composited at the end with the
    // alpha and compositing in force then. A layer's end restores the state of its begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();
    size_t transparencyLayerDepth() const { return layerDepth_; }

    // An offscreen layer of this context over rect, drawn into through its own context and
    // composited with drawLayer; none when the delegate cannot make one.
    std::unique_ptr<QXContext2D> makeLayer(const GXRect& rect);
    int32_t drawLayer(QXContext2D& layer, const GXRect& rect);

private:
    void pushClip(QXContext2DClip clip);

    std::shared_ptr<QXContext2DDelegate> delegate_;
    QXContext2DRenderingState rendering_;
    QXContext2DState state_;
    std::vector<QXContext2DState> saved_;
    std::vector<size_t> layerSaveDepths_;
    size_t layerDepth_ = 0;
    GXRect layerRect_ = GXRect::null(); // the rectangle of a layer context
};
