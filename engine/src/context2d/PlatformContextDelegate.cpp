// The delegate that draws a 2-D context's primitives onto a platform bitmap context. Each
// primitive sets the platform's state from the graphics state it comes with (clips,
// transform, alpha, compositing, paints, line style) inside a save and restore, so the
// platform context is left as it was found. Shadows are not drawn here.

#include <Vantrel/QXContext2D.h>

#include "context2d/ContextGeometry.h"
#include "context2d/SoftMaskImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace QX {

namespace {

// How many points a shading's colour function is sampled at. The first and last samples fall
// exactly on the ends of the domain, so there are 255 intervals between them.
constexpr size_t shading_samples = 256;

// How deep pattern cells drawn on this thread are nested, and the most they may be.
thread_local int cell_depth = 0;
// A cell starts only while fewer than this many are already being drawn on the thread. The eighth
// nested cell still paints, the ninth is left empty.
constexpr int most_nested_cells = 8;
// Counts one cell as being drawn for as long as the object lives, so the depth drops again on
// every way out of the drawing, an exception included. Copying is ruled out because a copy would
// lower the count twice for one raise.
struct CellNesting {
    CellNesting() { ++cell_depth; }
    ~CellNesting() { --cell_depth; }
    CellNesting(const CellNesting&) = delete;
    CellNesting& operator=(const CellNesting&) = delete;
};

// Pure stroke modes also answer winding. That has no effect, since draw_path_in_user_space asks
// for a rule only when it fills.
GXPathFillRule rule_of(QXPathDrawingMode mode) {
    return mode == QXPathDrawingMode::evenOddFill || mode == QXPathDrawingMode::evenOddFillStroke
               ? GXPathFillRule::evenOdd
               : GXPathFillRule::winding;
}

// The colours of a shading at evenly spaced parameters over its domain.
GXGradient sampled_gradient(const QXContext2DShading& shading) {
    // The component count leaves out alpha, which takes the slot after the last component; hence
    // the "components + 1" throughout.
    const size_t components = shading.colorSpace.numberOfComponents();
    std::vector<GXColor> colors;
    std::vector<double> locations;
    std::vector<double> values(std::max<size_t>(components + 1, 8));
    for (size_t k = 0; k < shading_samples; ++k) {
        const double u = double(k) / double(shading_samples - 1);
        // Cleared before each sample so that a function writing fewer values than expected leaves
        // zeros, not the previous sample's colour.
        std::fill(values.begin(), values.end(), 0.0);
        // The function sees the shading's own domain while the stop keeps u in 0 to 1. With a
        // domain of 2 to 4, sample 0 asks for t = 2 and is stored at 0, and sample 255 asks for t
        // = 4 and is stored at 1.
        const double t = shading.domain[0] + u * (shading.domain[1] - shading.domain[0]);
        // The function answers how many values it wrote. For three colour components a result of 3
        // means alpha was not given, so slot 3 becomes opaque; a result of 4 keeps the function's
        // alpha.
        if (shading.function(t, values.data()) < components + 1) values[components] = 1;
        colors.emplace_back(shading.colorSpace, std::span<const double>(values.data(), components + 1));
        locations.push_back(u);
    }
    return GXGradient(std::move(colors), std::move(locations), shading.colorSpace);
}

// The gradient's colour at t, its components mixed between the stops around t.
GXColor gradient_color(const GXGradient& gradient, double t) {
    const std::vector<GXColor>& colors = gradient.colors();
    const size_t n = colors.size();
    // Locations are used only when there is one for each colour; otherwise the stops are spread
    // evenly, so three colours lie at 0, 0.5 and 1. A single stop is placed at 0 to avoid dividing
    // by zero.
    auto location = [&](size_t i) {
        if (gradient.locations().size() == n) return gradient.locations()[i];
        return n == 1 ? 0.0 : double(i) / double(n - 1);
    };
    if (n == 1 || t <= location(0)) return colors.front();
    for (size_t i = 1; i < n; ++i) {
        // Stops at or after t end the search, so t lies after stop i - 1 and not after stop i.
        // Where two stops share a location, t exactly there takes the first one's colour, and
        // anything beyond it starts from the second.
        if (t > location(i)) continue;
        const GXColor& a = colors[i - 1];
        // Components can be mixed only within one colour space, so the later stop is brought into
        // the earlier one's. If it cannot be converted, the earlier colour is held across the
        // whole interval.
        const GXColor b = colors[i].convertedTo(a.colorSpace()).value_or(a);
        const double span = location(i) - location(i - 1);
        // With stops at 0.2 and 0.6, t = 0.3 gives u = 0.25: three quarters of the earlier colour
        // and one quarter of the later.
        const double u = span > 0 ? (t - location(i - 1)) / span : 1;
        std::vector<double> mixed(a.numberOfComponents());
        for (size_t c = 0; c < mixed.size(); ++c) mixed[c] = a.components()[c] * (1 - u) + b.components()[c] * u;
        return GXColor(a.colorSpace(), mixed);
    }
    return colors.back();
}

// Paints each primitive through the wrapped platform context. Scope saves the state and apply sets
// it up from G, always starting from base_, the transform the context had at construction; nothing
// carries over between primitives but pixels and open transparency layers. Paths, rectangles,
// glyphs and image masks all end in fill_path, which also handles shading patterns. The wrapped
// context is either borrowed, and must then outlive the delegate, or owned, as it is for layers
// made by createLayer.
class PlatformContextDelegate : public QXContext2DDelegate {
public:
    // Draws onto context; its transform now is the base of the 2-D context's space.
    PlatformContextDelegate(GXContext& context, std::unique_ptr<GXContext> owned = nullptr)
        : owned_(std::move(owned)), context_(context), base_(context.ctm()) {}

    GXAffineTransform transform() const override { return base_; }
    // The bitmap's pixel rectangle taken back through base_, giving the drawable area in the 2-D
    // context's default space, before any transform of G.
    GXRect bounds() const override {
        return base_.inverted().apply(GXRect(0, 0, double(context_.width()), double(context_.height())));
    }

    // All rectangles go into one path and are painted together. Overlaps are therefore covered
    // once under the winding rule, where separate fills with a translucent colour would darken
    // them.
    int32_t drawRects(const R& r, const G& g, QXPathDrawingMode mode, std::span<const GXRect> rects) override {
        GXMutablePath path;
        path.addRects(rects);
        return draw_path_in_user_space(r, g, mode, path.copy());
    }

    int32_t drawPath(const R& r, const G& g, QXPathDrawingMode mode, const GXPath& path, bool direct) override {
        // A direct path is still in user space and needs no mapping.
        if (direct) return draw_path_in_user_space(r, g, mode, path);
        // Already mapped by G's transform: filled in the base space, stroked in user space
        // so that the line style keeps its meaning.
        return draw_path_in_user_space(r, g, mode, path.transformed(g.ctm.inverted()));
    }

    int32_t drawImage(const R& r, const G& g, const GXRect& rect, const GXImage& image,
                      const std::optional<GXRect>& source) override {
        Scope scope(*this, r, g);
        if (source) {
            const std::optional<GXImage> part = image.cropped(*source);
            // A source rectangle that yields no image draws nothing, but the call still counts as
            // handled.
            if (!part) return QXContext2DDone;
            draw_image(g, rect, *part);
        } else {
            draw_image(g, rect, image);
        }
        return QXContext2DDone;
    }

    // The images, and the clip rectangles if there are any, are matched to rects by index, so each
    // list needs at least as many entries as rects.
    int32_t drawImages(const R& r, const G& g, std::span<const GXRect> rects, std::span<const GXImage> images,
                       std::span<const GXRect> clipRects) override {
        for (size_t i = 0; i < rects.size(); ++i) {
            // A fresh scope for each image keeps its clip rectangle from also cutting the images
            // after it.
            Scope scope(*this, r, g);
            if (!clipRects.empty()) context_.clipToRect(clipRects[i]);
            draw_image(g, rects[i], images[i]);
        }
        return QXContext2DDone;
    }

    // Glyphs are drawn as outlines gathered into a single path, so overlapping glyphs are filled
    // once and a shading pattern runs across the whole run. The text modes that also clip only
    // paint here; the clip part is not added to any state.
    int32_t drawGlyphs(const R& r, const G& g, const GXAffineTransform& textMatrix, std::span<const uint16_t> glyphs,
                       std::span<const GXPoint> positions) override {
        using Mode = QXTextDrawingMode;
        const Mode mode = g.textDrawingMode;
        if (mode == Mode::invisible || mode == Mode::clip || !g.font) return QXContext2DDone;
        // The outlines are taken at the text size, so the text matrix must not include it again.
        const GXFont font = g.font->withSize(g.fontSize);
        GXMutablePath outlines;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            // Glyph 0xFFFF is a placeholder with nothing to draw. Its position is still stepped
            // over, because glyphs and positions share one index.
            if (glyphs[i] == 0xFFFF) continue;
            const GXPoint at = positions[i];
            // The glyph is moved to its position first and the text matrix applied after, so
            // positions are in text space: under a matrix that doubles, a glyph at x = 10 lands at
            // 20.
            outlines.addPath(font.glyphPath(glyphs[i]),
                             GXAffineTransform::makeTranslation(at.x, at.y).concat(textMatrix));
        }
        const bool fill = mode == Mode::fill || mode == Mode::fillStroke || mode == Mode::fillClip ||
                          mode == Mode::fillStrokeClip;
        const bool stroke = mode == Mode::stroke || mode == Mode::fillStroke || mode == Mode::strokeClip ||
                            mode == Mode::fillStrokeClip;
        // Modes that do neither have returned above, so what is not filled here must be stroked.
        const QXPathDrawingMode drawing = fill && stroke ? QXPathDrawingMode::fillStroke
                                          : fill         ? QXPathDrawingMode::fill
                                                         : QXPathDrawingMode::stroke;
        return draw_path_in_user_space(r, g, drawing, outlines.copy());
    }

    int32_t drawShading(const R& r, const G& g, const QXContext2DShading& shading) override {
        Scope scope(*this, r, g);
        paint_shading(shading);
        return QXContext2DDone;
    }

    // The shading in the current user space, within its bounds.
    void paint_shading(const QXContext2DShading& shading) {
        // This narrows the clip and the sweep path changes the transform, and neither is undone
        // here. Callers must have saved the platform state first, as drawShading does with its
        // scope and fill_path with its own save.
        if (shading.bounds) context_.clipToRect(*shading.bounds);
        if (shading.type == QXContext2DShading::Type::conic) {
            const GXGradient sampled = sampled_gradient(shading);
            draw_sweep(shading.start, shading.angle, [&](double t) { return gradient_color(sampled, t); });
            return;
        }
        const uint32_t options = (shading.extendStart ? GXGradientDrawsBeforeStartLocation : 0) |
                                 (shading.extendEnd ? GXGradientDrawsAfterEndLocation : 0);
        // Painted before the gradient so that it shows wherever the gradient does not reach, such
        // as past an end that is not extended. The fill is unbounded and relies on the clip to
        // confine it.
        if (shading.background) {
            context_.setFillColor(*shading.background);
            context_.fillRect(infinite_gx_rect());
        }
        const GXGradient gradient = sampled_gradient(shading);
        if (shading.type == QXContext2DShading::Type::axial)
            context_.drawLinearGradient(gradient, shading.start, shading.end, options);
        else
            context_.drawRadialGradient(gradient, shading.start, shading.startRadius, shading.end, shading.endRadius,
                                        options);
    }

    int32_t drawLinearGradient(const R& r, const G& g, const GXGradient& gradient, GXPoint start, GXPoint end,
                               uint32_t options) override {
        Scope scope(*this, r, g);
        context_.drawLinearGradient(gradient, start, end, options);
        return QXContext2DDone;
    }

    int32_t drawRadialGradient(const R& r, const G& g, const GXGradient& gradient, GXPoint startCenter,
                               double startRadius, GXPoint endCenter, double endRadius, uint32_t options) override {
        Scope scope(*this, r, g);
        context_.drawRadialGradient(gradient, startCenter, startRadius, endCenter, endRadius, options);
        return QXContext2DDone;
    }

    int32_t drawConicGradient(const R& r, const G& g, const GXGradient& gradient, GXPoint center,
                              double angle) override {
        Scope scope(*this, r, g);
        draw_sweep(center, angle, [&](double t) { return gradient_color(gradient, t); });
        return QXContext2DDone;
    }

    // Handles clearing to transparent and erasing to white; other names are reported as unhandled
    // so the caller can tell nothing was done.
    int32_t operation(const R& r, const G& g, const std::string& name, const void*) override {
        const bool clear = name == QXContext2DOperationClear;
        if (!clear && name != QXContext2DOperationErase) return QXContext2DUnhandled;
        Scope scope(*this, r, g);
        context_.setAlpha(1);
        // Copy replaces the pixels instead of blending. With normal blending a transparent fill
        // would change nothing, and G's own alpha or compositing would weaken the result, so both
        // are overridden after the scope has applied them.
        context_.setBlendMode(GXBlendMode::copy);
        context_.setFillColor(clear ? GXColor::clear() : GXColor::white());
        // bounds() is in the default space, so G's transform has to be dropped for the fill to
        // cover exactly the bitmap. The clips applied by the scope still hold.
        context_.setCTM(base_);
        context_.fillRect(bounds());
        return QXContext2DDone;
    }

    void beginTransparencyLayer(const R& r, const G& g) override {
        // This save stays open until endTransparencyLayer, so the two calls must be paired and
        // properly nested. The state is applied before the layer opens so that G's clips, alpha
        // and compositing act on the finished group.
        context_.saveGState();
        apply(r, g);
        context_.beginTransparencyLayer();
    }

    void endTransparencyLayer(const R&, const G&) override {
        // The layer closes before the restore, the reverse of the order in which they were opened.
        context_.endTransparencyLayer();
        context_.restoreGState();
    }

    // Makes a bitmap delegate whose default space is G's user space over rect, or null when the
    // bitmap is too large, smaller than a pixel or cannot be made.
    std::unique_ptr<QXContext2DDelegate> createLayer(const R&, const G& g, const GXRect& rect) override {
        // The layer keeps device resolution: its pixels cover rect as it lies on this context.
        const GXRect device = g.ctm.concat(base_).apply(rect).integral();
        if (!fits_bitmap_budget(device)) return nullptr;
        std::unique_ptr<GXContext> bitmap =
            GXContext::makeBitmap(size_t(device.size.width), size_t(device.size.height), context_.colorSpace());
        if (!bitmap) return nullptr;
        // The scale comes from the whole-pixel size, so rect fills the bitmap exactly: a width of
        // 10 that becomes 13 pixels is scaled by 1.3. Scale and offset must be set before the
        // delegate is built, because its constructor takes the transform as its base.
        bitmap->scaleCTM(device.size.width / rect.size.width, device.size.height / rect.size.height);
        bitmap->translateCTM(-rect.origin.x, -rect.origin.y);
        GXContext& target = *bitmap;
        return std::make_unique<PlatformContextDelegate>(target, std::move(bitmap));
    }

    // Called on the layer, with the context to draw onto as destination. It needs this delegate to
    // own a bitmap and the destination to be of the same kind; otherwise the call is reported as
    // unhandled.
    int32_t drawLayer(const R& r, const G& g, const GXRect& rect, QXContext2DDelegate& destination) override {
        auto* platform = dynamic_cast<PlatformContextDelegate*>(&destination);
        if (!platform || !owned_) return QXContext2DUnhandled;
        // The scope is the destination's: G describes how the layer is placed there, while the
        // layer's own state plays no part.
        Scope scope(*platform, r, g);
        platform->context_.drawImage(rect, owned_->makeImage());
        return QXContext2DDone;
    }

private:
    // Applies G for one primitive and puts the platform's state back afterwards.
    struct Scope {
        Scope(PlatformContextDelegate& d, const R& r, const G& g) : delegate(d) {
            d.context_.saveGState();
            d.apply(r, g);
        }
        ~Scope() { delegate.context_.restoreGState(); }
        PlatformContextDelegate& delegate;
    };

    // Must run inside a saved state, since it narrows the clip. Clips and the soft mask come first
    // because they change the transform, and stroke clips the line style too; the later calls then
    // set both to G's values.
    void apply(const R&, const G& g) {
        context_.setCTM(base_);
        if (g.clipStack) apply_clips(*g.clipStack);
        if (g.softMask) apply_soft_mask(*g.softMask);
        context_.setCTM(g.ctm.concat(base_));
        context_.setAlpha(g.alpha);
        context_.setBlendMode(g.compositeOperation);
        set_fill(g, g.fill);
        context_.setStrokeColor(g.stroke.color);
        context_.setLineWidth(g.lineWidthAdjusted(g.ctm.concat(base_)));
        context_.setLineCap(g.line.lineCap);
        context_.setLineJoin(g.line.lineJoin);
        context_.setMiterLimit(g.line.miterLimit);
        context_.setLineDash(g.line.dashPhase, g.line.dashLengths);
        context_.setInterpolationQuality(g.interpolationQuality);
    }

    void set_fill(const G& g, const QXContext2DPaint& paint) {
        if (!paint.pattern) {
            context_.setFillColor(paint.color);
            return;
        }
        using Kind = QXContext2DPaint::ImagePattern::Kind;
        // A shared copy, which the drawn cell's closure holds as well, so the pattern stays alive
        // for as long as the platform may still ask for its cells.
        const std::shared_ptr<const QXContext2DPaint::ImagePattern> pattern = paint.pattern;
        const double alpha = pattern->uncolored ? paint.color.alpha() : 1;
        // Patterns are anchored to the default space, not to G's transform, so scaling the user
        // space does not scale the pattern.
        const GXAffineTransform matrix = pattern->matrix.concat(base_);
        switch (pattern->kind) {
        case Kind::image: {
            if (!pattern->image) break;
            const GXImage image = *pattern->image;
            // The cell begins at the pattern phase and is as large as the image in pixels. Its
            // steps equal its size, so the tiles meet without gaps.
            const GXRect cell(g.patternPhase.width, g.patternPhase.height, double(image.width()),
                              double(image.height()));
            context_.setFillPattern(GXPattern(cell, matrix, cell.size.width, cell.size.height,
                                              [image, cell](GXContext& c) { c.drawImage(cell, image); }),
                                    alpha);
            return;
        }
        case Kind::drawn:
            // Each cell is drawn by the pattern's own drawing, through a context of this kind.
            context_.setFillPattern(GXPattern(pattern->bounds, matrix, pattern->xStep, pattern->yStep,
                                              [pattern](GXContext& c) {
                                                  // A cell that paints with patterns nests only
                                                  // so deep: one painting with itself ends.
                                                  if (!pattern->drawCell || cell_depth >= most_nested_cells) return;
                                                  // Counted only after the depth check and held until
                                                  // the drawing below returns, so cells requested
                                                  // during it see the higher depth.
                                                  const CellNesting nesting;
                                                  const std::unique_ptr<QXContext2D> cell =
                                                      QXContext2D::makeWithGXContext(c);
                                                  pattern->drawCell(*cell);
                                              }),
                                    alpha);
            return;
        case Kind::shading:
            // A shading is no repeating cell: fill_path paints it within the shape.
            break;
        }
        // A pattern without anything to repeat paints nothing.
        context_.setFillColor(GXColor::black().withAlpha(0));
    }

    // Clips are in the 2-D context's default space, which base_ maps onto the pixels.
    void apply_clips(const QXContext2DClipStack& stack) {
        for (const QXContext2DClip& clip : stack.clips) {
            // Reset for every clip, because a stroke or mask clip before it leaves its own matrix
            // in place.
            context_.setCTM(base_);
            switch (clip.type) {
            case QXContext2DClip::Type::rect: context_.clipToRect(clip.rect); break;
            case QXContext2DClip::Type::path:
                context_.beginPath();
                // A stroke clip is outlined under its own matrix, so its width and dashes are
                // measured in the space it was made in. The transform and line style must be set
                // before the path is replaced by its outline.
                if (clip.mode == QXContext2DClip::Mode::stroke) {
                    context_.setCTM(clip.matrix.concat(base_));
                    context_.setLineWidth(clip.stroke.lineWidth);
                    context_.setLineCap(clip.stroke.lineCap);
                    context_.setLineJoin(clip.stroke.lineJoin);
                    context_.setMiterLimit(clip.stroke.miterLimit);
                    context_.setLineDash(clip.stroke.dashPhase, clip.stroke.dashLengths);
                    context_.addPath(clip.path);
                    context_.replacePathWithStrokedPath();
                    context_.clip();
                } else {
                    context_.addPath(clip.path);
                    context_.clip(clip.mode == QXContext2DClip::Mode::evenOddFill ? GXPathFillRule::evenOdd
                                                                                  : GXPathFillRule::winding);
                }
                break;
            case QXContext2DClip::Type::mask:
                context_.setCTM(clip.matrix.concat(base_));
                if (clip.mask) context_.clipToMask(clip.rect, *clip.mask);
                break;
            }
        }
    }

    // The mask's content drawn over this context's pixels, then used as an image mask.
    void apply_soft_mask(const QXContext2DSoftMask& mask) {
        // The mask is rendered at the size of the whole bitmap and applied under the identity
        // transform, so one mask pixel covers one device pixel.
        const GXRect pixels(0, 0, double(context_.width()), double(context_.height()));
        const std::optional<GXImage> image = soft_mask_image(mask, pixels, mask.matrix.concat(base_));
        if (!image) return;
        context_.setCTM(GXAffineTransform());
        context_.clipToMask(pixels, *image);
    }

    // The platform has no sweep gradients: one is painted as an image of the context's
    // pixels, each coloured by its turn around the centre (from a table of the colours),
    // and drawn through the clip.
    void draw_sweep(GXPoint center, double angle, const std::function<GXColor(double)>& color_at) {
        constexpr size_t steps = 1024;
        const GXColorSpace srgb = GXColorSpace::sRGB();
        std::vector<std::array<uint8_t, 4>> table(steps);
        for (size_t k = 0; k < steps; ++k) {
            // Each entry takes the colour at the middle of its slice of the turn. A colour that
            // cannot be converted to sRGB becomes transparent.
            const GXColor color = color_at((double(k) + 0.5) / steps).convertedTo(srgb).value_or(GXColor::clear());
            const std::span<const double> c = color.components();
            const double alpha = std::clamp(color.alpha(), 0.0, 1.0);
            auto byte = [&](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * alpha * 255)); };
            // Premultiplied, alpha first in little-endian words: B, G, R, A in memory.
            table[k] = {byte(c[2]), byte(c[1]), byte(c[0]), uint8_t(std::lround(alpha * 255))};
        }
        const size_t w = context_.width(), h = context_.height();
        // Read before the transform is reset below; it takes pixel centres back to the space that
        // center and angle are given in.
        const GXAffineTransform to_user = context_.ctm().inverted();
        std::vector<uint8_t> pixels(w * h * 4);
        for (size_t row = 0; row < h; ++row) {
            for (size_t x = 0; x < w; ++x) {
                // The first row is at the top of the y-up pixel space.
                const GXPoint p = to_user.apply(GXPoint(double(x) + 0.5, double(h - 1 - row) + 0.5));
                double turn = (std::atan2(p.y - center.y, p.x - center.x) - angle) / (2 * M_PI);
                // Brings the turn into 0 to 1. Straight down with a start angle of 0 gives -0.25,
                // which becomes 0.75 and picks entry 768 of 1024.
                turn -= std::floor(turn);
                // A tiny negative turn can round to exactly 1 after the step above, which would
                // index one past the table without this limit.
                const size_t k = std::min(steps - 1, size_t(turn * steps));
                std::copy(table[k].begin(), table[k].end(), pixels.begin() + ptrdiff_t((row * w + x) * 4));
            }
        }
        const GXImage image =
            GXImage::makeWithBitmap(w, h, 8, w * 4, srgb,
                                    GXBitmapInfo{GXImageAlphaInfo::premultipliedFirst, GXImageByteOrder::little32},
                                    std::move(pixels));
        context_.setCTM(GXAffineTransform());
        // The image matches the device pixels one to one, so interpolation could only blur it.
        context_.setInterpolationQuality(GXInterpolationQuality::none);
        context_.drawImage(GXRect(0, 0, double(w), double(h)), image);
    }

    void draw_image(const G& g, const GXRect& rect, const GXImage& image) {
        // Ordinary images carry their own colours and ignore the fill; only alpha-only images go
        // on to be painted with it.
        if (image.alphaInfo() != GXImageAlphaInfo::alphaOnly) {
            context_.drawImage(rect, image);
            return;
        }
        // A mask paints the fill through its coverage.
        context_.clipToMask(rect, image);
        set_fill(g, g.fill);
        GXMutablePath area;
        area.addRect(rect);
        fill_path(g, area.copy(), GXPathFillRule::winding);
    }

    // Fills the path (current user space) with G's fill; a shading pattern is painted
    // within it, under the pattern's matrix.
    void fill_path(const G& g, const GXPath& path, GXPathFillRule rule) {
        context_.beginPath();
        context_.addPath(path);
        const std::shared_ptr<const QXContext2DPaint::ImagePattern>& pattern = g.fill.pattern;
        // Colours and repeating patterns were already set as the platform's fill by set_fill; only
        // shadings need painting by hand.
        if (!pattern || pattern->kind != QXContext2DPaint::ImagePattern::Kind::shading) {
            context_.fillPath(rule);
            return;
        }
        if (!pattern->shading) return;
        // Keeps the shape's clip and the pattern's matrix from reaching a stroke that follows in
        // the same scope.
        context_.saveGState();
        // The clip is taken while the user transform is still set, because the path is in user
        // space; only then does the transform change to the pattern's.
        context_.clip(rule);
        context_.setCTM(pattern->matrix.concat(base_));
        paint_shading(*pattern->shading);
        context_.restoreGState();
    }

    int32_t draw_path_in_user_space(const R& r, const G& g, QXPathDrawingMode mode, const GXPath& path) {
        Scope scope(*this, r, g);
        if (mode != QXPathDrawingMode::stroke) fill_path(g, path, rule_of(mode));
        // Relies on the enum's numbering: values from 2 up are taken to include a stroke. The
        // stroke comes after the fill so that it lies on top, and the path is set again because
        // filling may have used it up.
        if (int32_t(mode) >= 2) {
            context_.beginPath();
            context_.addPath(path);
            context_.strokePath();
        }
        return QXContext2DDone;
    }

    std::unique_ptr<GXContext> owned_;
    GXContext& context_;
    GXAffineTransform base_;
};

} // namespace

} // namespace QX

// The context is borrowed, not owned, and must outlive the result. Its transform at this moment
// becomes the default space, so later changes to it from outside do not move what is drawn.
std::unique_ptr<QXContext2D> QXContext2D::makeWithGXContext(GXContext& context) {
    return std::make_unique<QXContext2D>(std::make_shared<QX::PlatformContextDelegate>(context));
}
