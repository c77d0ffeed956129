// The recorder's primitives: rectangles, paths, images, glyph runs, shadings and gradients
// become the reused shape and fill drawn into the derived state, and the context's paints
// become fills (colours, tinted or plain image patterns, gradients sampled from shadings).
// What a fill cannot express (shadings that stop at one end) is rasterised over the clip.

#include "context2d/ContextDelegate.h"

#include "base/Switches.h"
#include "color/PublicColor.h"
#include "context2d/ContextGeometry.h"
#include "displaylist/List.h"
#include "displaylist/PublicShapes.h"
#include "displaylist/fills/Image.h"

#include <array>
#include <memory>
#include <vector>

namespace QX {

namespace {

using Gradient = Fill::Gradient::Type;

// The public interpolation mode of the context's interpolation quality.
int32_t interpolation_mode(GXInterpolationQuality quality) {
    // Any quality outside the three named cases yields 7.
    switch (quality) {
    case GXInterpolationQuality::none: return 0;
    case GXInterpolationQuality::low: return 5;
    case GXInterpolationQuality::medium: return 6;
    default: return 7;
    }
}

// Alpha-only images hold coverage without colour, so the image calls below take their colour from
// the fill paint.
bool is_mask_image(const GXImage& image) { return image.alphaInfo() == GXImageAlphaInfo::alphaOnly; }

bool fills(QXPathDrawingMode mode) { return mode != QXPathDrawingMode::stroke; }
// Depends on the enum's numeric order: a mode with a value of 2 or more is taken to stroke, so a
// fill-only mode added there would be stroked too.
bool strokes(QXPathDrawingMode mode) { return int32_t(mode) >= 2; }
bool even_odd(QXPathDrawingMode mode) {
    return mode == QXPathDrawingMode::evenOddFill || mode == QXPathDrawingMode::evenOddFillStroke;
}

// Copies the dashes into one contiguous array of doubles, whose pointer the stroke calls take; the
// vector has to stay alive until the call returns.
std::vector<double> dash_lengths(const GXStrokeStyle& line) {
    return {line.dashLengths.begin(), line.dashLengths.end()};
}

} // namespace

// Loads an image into fill_ without drawing. Callers pass flags 1 when the tint colours a mask or
// an uncoloured pattern, and 0 otherwise. The transform places the image's unit square in the
// space the shape is drawn in.
void ContextDelegate::set_fill_image(const GXImage& image, const GXAffineTransform& transform, int32_t interpolation,
                                     QXColor tint, uint32_t flags, bool tiled) {
    auto* object = new ImageObject(image);
    const QXImage value{image_kind_platform, object};
    // The tile is the whole unit square, so the transform that places the image also sets the
    // tile's size and spacing.
    if (tiled)
        fill_.set_tiled_image(value, transform, GXRect(0, 0, 1, 1), interpolation, tint, default_color_space_, flags);
    else fill_.set_image(value, transform, interpolation, tint, default_color_space_, flags);
    // Drops the reference held here since creation; after this only references taken by others
    // keep the object alive.
    object->release();
}

// Turns a paint into fill_. With draw set, shape_ is drawn through it at once, so the shape must
// be ready before the call; without draw the caller does the drawing, as mask_color_in_shape does.
void ContextDelegate::set_color_in_shape(const QXContext2DPaint& paint, const G& graphics, const R& rendering,
                                         bool draw) {
    if (!paint.pattern) {
        fill_.set_gx_color(&paint.color);
        if (draw) draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
        return;
    }
    using Kind = QXContext2DPaint::ImagePattern::Kind;
    const QXContext2DPaint::ImagePattern& pattern = *paint.pattern;
    // The pattern is laid out in the destination's default space; the fill lives in the
    // current user space.
    const GXAffineTransform ctm = graphics.ctm.concat(base_transform_);
    // Both matrices end in base_transform_, so rebase can pass through the device: pattern space
    // to default space, to device, then back to user space. With bm a scale by 2 and ctm a scale
    // by 4, a point at 8 goes to 16 on the device and to 4 in user space, which ctm scales to 16
    // again.
    const GXAffineTransform bm = rendering.baseTransform.concat(base_transform_);
    auto rebase = [&](const GXAffineTransform& t) {
        // Equal matrices would cancel out, so t is returned as it is, without the rounding of an
        // inversion.
        return same_transform(bm, ctm) ? t : t.concat(bm).concat(ctm.inverted());
    };
    // A shading the fill can express becomes a gradient under the pattern's matrix.
    if (pattern.kind == Kind::shading && pattern.shading) {
        const GXAffineTransform matrix = rebase(pattern.matrix);
        // Bounds can be honoured only by clipping, which draw_shading_in_shape does as it draws.
        // When only the fill is wanted, a bounded shading therefore falls through to be
        // rasterised, where its bounds become part of the pixels.
        if (draw) {
            if (draw_shading_in_shape(graphics, *pattern.shading, &matrix)) return;
        } else if (!pattern.shading->bounds || is_infinite(*pattern.shading->bounds)) {
            if (set_shading(*pattern.shading, &matrix)) return;
        }
    }
    QXColor tint = white_color;
    // Converting at alpha 1 leaves the paint's alpha to the next line, which applies it once for
    // coloured and uncoloured patterns alike: an alpha of 0.5 scales the tint by 0.5, not 0.25.
    if (pattern.uncolored) tint = color_from_gx_color(paint.color.withAlpha(1), default_color_space_);
    tint.alpha *= float(paint.color.alpha());
    const uint32_t flags = pattern.uncolored ? 1 : 0;
    if (pattern.kind == Kind::image) {
        if (!pattern.image) return;
        const auto iw = double(pattern.image->width()), ih = double(pattern.image->height());
        // Maps the unit square to one cell of the image's size, flipped vertically and moved by
        // the phase. For a 10 by 20 image and a phase of (3, 4), unit (0, 0) goes to (3, 24) and
        // unit (1, 1) to (13, 4). The phase comes before the pattern's matrix, so that matrix
        // scales and turns it too.
        const GXAffineTransform cell{iw, 0, 0, -ih, graphics.patternPhase.width, graphics.patternPhase.height + ih};
        set_fill_image(*pattern.image, rebase(cell.concat(pattern.matrix)), 1, tint, flags, true);
    } else {
        // Drawn patterns, and shadings a gradient cannot stand for, are rasterised; when
        // that cannot be done nothing is drawn.
        if (!set_rasterised_pattern(pattern, graphics, ctm, bm, tint, flags)) return;
    }
    if (draw) draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
}

// Paints the pattern into a bitmap that covers just the device pixels where the shape can show,
// then sets that bitmap as an untiled image fill. Returns false, with fill_ unchanged, when
// nothing can show, the size is over budget or the bitmap cannot be made.
bool ContextDelegate::set_rasterised_pattern(const QXContext2DPaint::ImagePattern& pattern, const G& graphics,
                                             const GXAffineTransform& ctm, const GXAffineTransform& bm, QXColor tint,
                                             uint32_t flags) {
    // What can show: the shape's bounds on the device, within the clip's.
    const GXRect clip = DisplayList::device_clip_bounding_box(*derived_);
    const GXRect shape = to_gx(shape_.data.bounding_rect());
    // The shape's bounds are in user space and go through ctm to meet the clip on the device. An
    // infinite shape has no bounds to map, so the clip alone decides.
    GXRect extent = is_infinite(shape) ? clip : ctm.apply(shape).intersection(clip);
    // An infinite shape under an infinite clip leaves no finite size for a bitmap.
    if (extent.isEmpty() || is_infinite(extent)) return false;
    // Whole pixels keep the size casts below exact and line the bitmap up with the device grid.
    const GXRect pixels = extent.integral();
    if (!fits_bitmap_budget(pixels)) return false;
    const auto width = size_t(pixels.size.width), height = size_t(pixels.size.height);
    // An uncoloured pattern's cells are coverage only: the tint gives them their colour.
    std::unique_ptr<::GXContext> bitmap = pattern.uncolored
                                              ? ::GXContext::makeAlphaBitmap(width, height)
                                              : ::GXContext::makeBitmap(width, height, GXColorSpace::sRGB());
    if (!bitmap) return false;
    // The bitmap's default space is the pattern's, placed by bm and moved to the pixels.
    bitmap->setCTM(bm.concat(GXAffineTransform::makeTranslation(-pixels.origin.x, -pixels.origin.y)));
    {
        // The block ends the painter's life before makeImage reads the bitmap.
        std::unique_ptr<QXContext2D> painter = QXContext2D::makeWithGXContext(*bitmap);
        painter->setPatternPhase(graphics.patternPhase);
        painter->setCompositeOperation(GXBlendMode::copy);
        // User space on the device pixels, as the extent is.
        painter->concatCTM(bm.inverted());
        // The inverse just applied cancels the bm in the bitmap's own matrix and leaves only the
        // shift, so both branches work in device coordinates: with pixels starting at (100, 50),
        // that device point is the bitmap's (0, 0).
        if (pattern.kind == QXContext2DPaint::ImagePattern::Kind::shading) {
            if (!pattern.shading) return false;
            // Clipped before the pattern's matrix is added, while pixels is still read in device
            // coordinates.
            painter->clipToRect(pixels);
            painter->concatCTM(pattern.matrix.concat(bm));
            painter->drawShading(*pattern.shading);
        } else {
            QXContext2DPaint paint;
            // Opaque white, because the paint's colour and alpha are already in the tint that the
            // finished image is drawn with; using them here would apply them twice.
            paint.color = GXColor::sRGB(1, 1, 1);
            paint.pattern = std::make_shared<QXContext2DPaint::ImagePattern>(pattern);
            painter->setFillPaint(std::move(paint));
            painter->fillRect(pixels);
        }
    }
    const GXImage image = bitmap->makeImage();
    // The unit square is placed on the pixels and taken back through ctm, so that drawing under
    // ctm puts the bitmap's pixels on the device pixels they were made for. One copy covers the
    // whole extent, hence no tiling.
    set_fill_image(image, image_unit_transform(pixels).concat(ctm.inverted()), 1, tint, flags, false);
    return true;
}

// Paints through a mask that the caller has already loaded into shape_ and fill_. The mask is
// drawn into a layer, the layer becomes a clip, and the paint then covers everything inside that
// clip. Both shape_ and fill_ are overwritten on the way.
void ContextDelegate::mask_color_in_shape(const QXContext2DPaint& paint, const G& graphics, const R& rendering,
                                          float alpha, QXBlendMode mode) {
    // The clip goes on a nested state, destroyed at the end, so it does not stay on derived_ for
    // later draws.
    DisplayList::State& clipped = DisplayList::init_state(*derived_);
    DisplayList::State& layer = DisplayList::begin_layer(clipped, 0);
    // The mask is recorded at alpha 1 and mode 0; the caller's alpha and blend mode enter once, in
    // the final draw.
    DisplayList::draw_shape(layer, shape_, fill_, 1, 0);
    DisplayList::clip_layer(clipped, layer, 1, 0);
    // Must come after the mask is drawn, since it replaces fill_, and before shape_ turns
    // infinite, since a rasterised pattern sizes its bitmap by the shape's bounds.
    set_color_in_shape(paint, graphics, rendering, false);
    shape_.set_infinite();
    DisplayList::draw_shape(clipped, shape_, fill_, alpha, mode);
    DisplayList::destroy_state(clipped);
}

// Loads fill_ with a gradient made from 16 samples of the shading's function. Returns false before
// touching fill_ when an axial or radial shading stops at an end. Bounds and background are not
// looked at here, so callers have to deal with them.
bool ContextDelegate::set_shading(const QXContext2DShading& shading, const GXAffineTransform* transform) {
    using Type = QXContext2DShading::Type;
    const bool both_ends = shading.extendStart && shading.extendEnd;
    // A conic shading sweeps around its centre and has no ends to extend, so the flags do not
    // matter for it.
    if (shading.type != Type::conic && !both_ends) return false;
    constexpr size_t samples = 16;
    // One more than the colour space's components, for alpha: an RGB space gives 3 + 1 = 4.
    const size_t components = shading.colorSpace.numberOfComponents() + 1;
    std::array<QXColor, samples> colors;
    std::vector<double> values(std::max<size_t>(components, 8));
    const double t0 = shading.domain[0], t1 = shading.domain[1];
    for (size_t k = 0; k < samples; ++k) {
        // Cleared for each sample, so a component the function does not write reads as 0 and not
        // as the previous sample's value.
        std::fill(values.begin(), values.end(), 0.0);
        // Dividing by samples - 1 puts the first and last samples exactly on the domain's ends.
        // Over 0 to 1, k = 5 samples at 5/15, a third, and k = 15 at 1. Even spacing is why the
        // gradients below get no locations.
        const size_t given = shading.function(t0 + double(k) * (t1 - t0) / (samples - 1), values.data());
        // A function that returns only the colour components leaves alpha out, so the sample is
        // made opaque: 3 values in an RGB space set values[3] to 1.
        if (given < components) values[components - 1] = 1.0;
        colors[k] = color_from_components(shading.colorSpace, values.data(), default_color_space_);
    }
    const QXColorSpace space = default_color_space_;
    switch (shading.type) {
    case Type::axial:
        fill_.set_gradient(Gradient::axial, samples, colors.data(), space, nullptr, shading.start, shading.end, 0, 0,
                           0);
        break;
    case Type::radial:
        fill_.set_gradient(Gradient::radial, samples, colors.data(), space, nullptr, shading.start, shading.end,
                           shading.startRadius, shading.endRadius, 0);
        break;
    case Type::conic:
        // The sweep has no second point or radii: the angle travels in the start radius's place,
        // as in drawConicGradient.
        fill_.set_gradient(Gradient::conic, samples, colors.data(), space, nullptr, shading.start, GXPoint(0, 0),
                           shading.angle, 0, 0);
        break;
    }
    if (transform) fill_.concat(*transform);
    return true;
}

// Draws shape_ filled with the shading, or returns false with nothing drawn when a gradient cannot
// express it, leaving the caller to rasterise. Finite bounds are applied as a second clip.
bool ContextDelegate::draw_shading_in_shape(const G& graphics, const QXContext2DShading& shading,
                                            const GXAffineTransform* transform) {
    if (!set_shading(shading, transform)) return false;
    if (!shading.bounds || is_infinite(*shading.bounds)) {
        draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
        return true;
    }
    DisplayList::State& clipped = DisplayList::init_state(*derived_);
    // The shape becomes a clip, so that the final draw can be unbounded and is cut by the shape
    // and the bounds together. It is applied before the pattern transform, because shape_ is in
    // user space.
    DisplayList::clip_shape(clipped, shape_, 1.0f, 0);
    // The bounds are in the space the fill was placed in: under the pattern transform when
    // there is one, so they move with the shading.
    if (transform) DisplayList::concat_ctm(clipped, *transform);
    // Made on first need and kept for reuse; a separate object leaves the caller's shape_ intact.
    if (!second_shape_) second_shape_ = std::make_unique<Shape>();
    set_rect(*second_shape_, *shading.bounds);
    DisplayList::clip_shape(clipped, *second_shape_, 1.0f, 0);
    second_shape_->set_infinite();
    if (transform) {
        // set_shading has already put the transform into the fill. Without the undo it would act
        // twice on the gradient: a shift of 10 would move the colours by 20.
        const GXAffineTransform undo = transform->inverted();
        DisplayList::concat_ctm(clipped, undo);
    }
    DisplayList::draw_shape(clipped, *second_shape_, fill_, draw_alpha(graphics), draw_blend_mode(graphics));
    DisplayList::destroy_state(clipped);
    return true;
}

int32_t ContextDelegate::drawRects(const R& rendering, const G& graphics, QXPathDrawingMode mode,
                                   std::span<const GXRect> rects) {
    // The rectangle stroke below takes a width but no dashes. The test precedes both update and
    // the loop, so an unhandled call has drawn nothing.
    if (strokes(mode) && !graphics.line.dashLengths.empty()) return QXContext2DUnhandled;
    update(rendering, graphics, false);
    // Read after update, because the adjusted width depends on derived_'s current transform.
    const double width = graphics.lineWidthAdjusted(DisplayList::ctm(*derived_));
    // Fill and stroke are finished for one rectangle before the next begins, so where rectangles
    // overlap, a later fill covers an earlier stroke.
    for (const GXRect& rect : rects) {
        if (fills(mode)) {
            set_rect(shape_, rect);
            shape_.set_eo_fill(even_odd(mode));
            set_color_in_shape(graphics.fill, graphics, rendering, true);
        }
        if (strokes(mode)) {
            shape_.set_stroked_rect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height, width);
            set_color_in_shape(graphics.stroke, graphics, rendering, true);
        }
    }
    return QXContext2DDone;
}

int32_t ContextDelegate::drawPath(const R& rendering, const G& graphics, QXPathDrawingMode mode, const GXPath& path,
                                  bool direct) {
    update(rendering, graphics, false);
    // A path arrives with the context's transform applied, unless direct; drawn under the
    // derived transform, which holds that transform, it is brought back into user space.
    const GXAffineTransform transform = direct ? GXAffineTransform() : graphics.ctm.inverted();
    // The fill goes first, so the inner half of the stroke lies over it. The stroke below builds
    // shape_ again from the same path.
    if (fills(mode)) {
        set_gx_path(shape_, path, &transform);
        shape_.set_eo_fill(even_odd(mode));
        set_color_in_shape(graphics.fill, graphics, rendering, true);
    }
    if (strokes(mode)) {
        // Without dashes the call below gets a null pointer, a count of 0 and a phase of 0, which
        // is a solid line.
        const std::vector<double> dashes = dash_lengths(graphics.line);
        set_stroked_gx_path(shape_, path, &transform, graphics.lineWidthAdjusted(DisplayList::ctm(*derived_)),
                            static_cast<QXLineCap>(graphics.line.lineCap),
                            static_cast<QXLineJoin>(graphics.line.lineJoin), graphics.line.miterLimit,
                            dashes.empty() ? 0 : graphics.line.dashPhase, dashes.empty() ? nullptr : dashes.data(),
                            dashes.size());
        // shape_ is reused and may still carry the even-odd rule from the fill above, which would
        // open holes where the stroke overlaps itself.
        shape_.set_eo_fill(false);
        set_color_in_shape(graphics.stroke, graphics, rendering, true);
    }
    return QXContext2DDone;
}

int32_t ContextDelegate::drawImage(const R& rendering, const G& graphics, const GXRect& rect, const GXImage& image,
                                   const std::optional<GXRect>& source) {
    update(rendering, graphics, false);
    set_rect(shape_, rect);
    shape_.set_eo_fill(false);
    // Computed in single precision, as image transforms are kept.
    const auto x = float(rect.origin.x), y = float(rect.origin.y);
    const auto w = float(rect.size.width), h = float(rect.size.height);
    // Places the unit square on the rectangle with y flipped: unit y 0 lands on y + h and unit y 1
    // on y.
    GXAffineTransform transform{w, 0, 0, -h, x, y + h};
    // With a source part, the whole image is scaled up and shifted until that part fills the
    // rectangle, and shape_ cuts off the rest. For a 100 wide image, source x 50 and width 50, and
    // a rectangle 10 wide at 0, the scale is 100 * 10 / 50 = 20 and the shift -10, so the image
    // spans -10 to 10. A source without width or height is ignored, which avoids dividing by zero.
    if (source && source->size.width != 0 && source->size.height != 0) {
        const auto iw = float(image.width()), ih = float(image.height());
        const auto sx = float(source->origin.x), sy = float(source->origin.y);
        const auto sw = float(source->size.width), sh = float(source->size.height);
        transform = {iw * w / sw, 0, 0, -ih * h / sh, x - w * sx / sw, y + h + h * sy / sh};
    }
    const int32_t interpolation = interpolation_mode(graphics.interpolationQuality);
    const bool mask = is_mask_image(image);
    // One tint can colour a mask in a single draw, but a pattern cannot be a tint, so here the
    // mask is loaded in plain white and the pattern is painted through it.
    if (mask && graphics.fill.pattern) {
        set_fill_image(image, transform, interpolation, white_color, 0, false);
        mask_color_in_shape(graphics.fill, graphics, rendering, draw_alpha(graphics), draw_blend_mode(graphics));
        return QXContext2DDone;
    }
    const QXColor tint = mask ? color_from_gx_color(graphics.fill.color, default_color_space_) : white_color;
    set_fill_image(image, transform, interpolation, tint, mask ? 1 : 0, false);
    draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    return QXContext2DDone;
}

// Draws images[i] placed by rects[i], so there must be at least as many images as rectangles.
// clipRects is either empty or just as long.
int32_t ContextDelegate::drawImages(const R& rendering, const G& graphics, std::span<const GXRect> rects,
                                    std::span<const GXImage> images, std::span<const GXRect> clipRects) {
    update(rendering, graphics, false);
    // Set once for the whole loop: mask_color_in_shape leaves shape_ infinite too, so later images
    // still find it so.
    if (clipRects.empty()) shape_.set_infinite();
    const int32_t interpolation = interpolation_mode(graphics.interpolationQuality);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!clipRects.empty()) set_rect(shape_, clipRects[i]);
        const bool mask = is_mask_image(images[i]);
        const QXColor tint = mask && !graphics.fill.pattern
                                 ? color_from_gx_color(graphics.fill.color, default_color_space_)
                                 : white_color;
        // The image is tiled, so it repeats beyond its own rectangle as far as the shape reaches:
        // a rectangle 10 wide at 0 with a clip rectangle from 0 to 30 shows three copies.
        set_fill_image(images[i], image_unit_transform(rects[i]), interpolation, tint,
                       mask && !graphics.fill.pattern ? 1 : 0, true);
        if (mask && graphics.fill.pattern)
            mask_color_in_shape(graphics.fill, graphics, rendering, draw_alpha(graphics), draw_blend_mode(graphics));
        else draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    }
    return QXContext2DDone;
}

// Drops the glyphs numbered 0xFFFF together with their positions, so the two lists stay in step,
// and calls drawGlyphs again. That second call finds no such glyph and so cannot come back here.
int32_t ContextDelegate::draw_glyphs_removing_invalid(const R& rendering, const G& graphics,
                                                      const GXAffineTransform& textMatrix,
                                                      std::span<const uint16_t> glyphs,
                                                      std::span<const GXPoint> positions) {
    std::vector<uint16_t> kept_glyphs;
    std::vector<GXPoint> kept_positions;
    kept_glyphs.reserve(glyphs.size());
    kept_positions.reserve(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] == 0xFFFF) continue;
        kept_glyphs.push_back(glyphs[i]);
        kept_positions.push_back(positions[i]);
    }
    if (!kept_glyphs.empty()) drawGlyphs(rendering, graphics, textMatrix, kept_glyphs, kept_positions);
    return QXContext2DDone;
}

// Fills the run as one glyph shape under a matrix that includes the font size, then strokes glyph
// by glyph as outlines already placed on the device. The two passes set different transforms on
// derived_, so each sets its own first.
int32_t ContextDelegate::drawGlyphs(const R& rendering, const G& graphics, const GXAffineTransform& textMatrix,
                                    std::span<const uint16_t> glyphs, std::span<const GXPoint> positions) {
    if (std::find(glyphs.begin(), glyphs.end(), uint16_t(0xFFFF)) != glyphs.end())
        return draw_glyphs_removing_invalid(rendering, graphics, textMatrix, glyphs, positions);
    using Mode = QXTextDrawingMode;
    const Mode text_mode = graphics.textDrawingMode;
    if (text_mode == Mode::invisible || text_mode == Mode::fillStrokeClip || text_mode == Mode::clip || !graphics.font)
        return QXContext2DDone;
    update(rendering, graphics, true);
    // Takes text space to the device: text matrix, then the context's transform, then the base.
    const GXAffineTransform m = textMatrix.concat(graphics.ctm).concat(base_transform_);
    const double f = graphics.fontSize;
    // Positions are divided by the font size below, so a size of 0 skips the fill.
    if ((text_mode == Mode::fill || text_mode == Mode::fillStroke || text_mode == Mode::fillClip) && f != 0) {
        // A style bit survives only if the graphics state and the rendering state both have it.
        uint32_t style = graphics.glyphRenderingStyle & rendering.glyphRenderingStyle;
        if (flags_ & flag_without_subpixel_quantization)
            style &= ~uint32_t(Coverage::Glyphs::style_subpixel_quantization);
        // The font size goes into the linear part only, and the positions are divided by it to
        // make up for that: at size 12 a position of 24 becomes 2, which the matrix takes back to
        // 24 times m.a.
        const GXAffineTransform sized{m.a * f, m.b * f, m.c * f, m.d * f, m.tx, m.ty};
        DisplayList::set_ctm(*derived_, sized);
        // The argument is divided by the matrix's scale, so that the scaling restores it: with a
        // scale of 12, an argument of 6 is passed as 0.5. The comparison relies on the order of
        // the rendering modes.
        if (shape_.rendering_mode >= RenderingMode::inner_distance)
            shape_.set_rendering_mode_argument(rendering_mode_argument_ * (1 / engine_scale(sized)));
        std::vector<GXPoint> scaled(positions.size());
        for (size_t i = 0; i < positions.size(); ++i) scaled[i] = GXPoint(positions[i].x / f, positions[i].y / f);
        shape_.set_glyphs(*graphics.font, glyphs.data(), scaled.data(), glyphs.size(), style,
                          graphics.fontDilation.width, graphics.fontDilation.height, graphics.shouldDrawBitmapRuns);
        shape_.set_eo_fill(false);
        set_color_in_shape(graphics.fill, graphics, rendering, true);
    }
    if (text_mode == Mode::stroke || text_mode == Mode::fillStroke || text_mode == Mode::strokeClip) {
        const GXAffineTransform identity;
        DisplayList::set_ctm(*derived_, identity);
        // The fill pass may have left a scaled argument in shape_; under the identity transform
        // the unscaled one applies again.
        if (shape_.rendering_mode >= RenderingMode::inner_distance)
            shape_.set_rendering_mode_argument(rendering_mode_argument_);
        // The scale comes from m, as derived_ now holds the identity and would give none.
        const double width = graphics.lineWidthAdjusted(m);
        const std::vector<double> dashes = dash_lengths(graphics.line);
        // Outlines at the font's size in text space, placed by the text matrix chain.
        const GXFont font = graphics.font->withSize(f);
        for (size_t i = 0; i < glyphs.size(); ++i) {
            GXPath outline = font.glyphPath(glyphs[i]);
            // Glyphs such as spaces have no outline to stroke.
            if (outline.isEmpty()) continue;
            // The glyph's origin goes through the whole of m, while the outline keeps only its
            // linear part; adding m's translation to both would count it twice.
            const GXPoint at = m.apply(positions[i]);
            const GXAffineTransform placed{m.a, m.b, m.c, m.d, at.x, at.y};
            set_stroked_gx_path(shape_, outline, &placed, width, static_cast<QXLineCap>(graphics.line.lineCap),
                                static_cast<QXLineJoin>(graphics.line.lineJoin), graphics.line.miterLimit,
                                dashes.empty() ? 0 : graphics.line.dashPhase, dashes.empty() ? nullptr : dashes.data(),
                                dashes.size());
            shape_.set_eo_fill(false);
            set_color_in_shape(graphics.stroke, graphics, rendering, true);
        }
    }
    return QXContext2DDone;
}

int32_t ContextDelegate::drawShading(const R& rendering, const G& graphics, const QXContext2DShading& shading) {
    update(rendering, graphics, false);
    shape_.set_infinite();
    if (draw_shading_in_shape(graphics, shading, nullptr)) return QXContext2DDone;
    // Rasterised over what can show: the clip, and the shading's bounds when nothing
    // outside them is painted.
    GXRect extent = DisplayList::device_clip_bounding_box(*derived_);
    // A visible background also paints outside the bounds, so they limit the extent only when
    // there is no background or it is fully clear.
    if (shading.bounds && (!shading.background || shading.background->alpha() == 0))
        extent = extent.intersection(DisplayList::ctm(*derived_).apply(*shading.bounds));
    // With nothing visible the call counts as done, not as failed.
    if (extent.isEmpty()) return QXContext2DDone;
    const GXRect pixels = rendering.baseTransform.apply(extent).integral();
    // An unbounded clip or a bitmap over budget ends the call with nothing drawn, and the result
    // tells the caller so.
    if (is_infinite(extent) || !fits_bitmap_budget(pixels)) return QXContext2DNoMemory;
    std::unique_ptr<::GXContext> bitmap =
        ::GXContext::makeBitmap(size_t(pixels.size.width), size_t(pixels.size.height), GXColorSpace::sRGB());
    if (!bitmap) return QXContext2DNoMemory;
    {
        std::unique_ptr<QXContext2D> painter = QXContext2D::makeWithGXContext(*bitmap);
        // Applied first, so it acts last on a point: user space goes through the context's and
        // base transforms, and then pixels.origin moves to the bitmap's (0, 0).
        painter->translateCTM(-pixels.origin.x, -pixels.origin.y);
        painter->concatCTM(graphics.ctm.concat(rendering.baseTransform));
        painter->setCompositeOperation(GXBlendMode::copy);
        painter->drawShading(shading);
    }
    const GXImage image = bitmap->makeImage();
    const GXAffineTransform placed = image_unit_transform(pixels).concat(rendering.baseTransform.inverted());
    set_fill_image(image, placed, 1, white_color, 0, false);
    set_rect(shape_, pixels);
    set_antialiased(shape_, false);
    DisplayList::set_ctm(*derived_, rendering.baseTransform);
    draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    return QXContext2DDone;
}

// Fills colors and locations with the gradient's stops and returns their count and the flags for
// set_gradient. Bit 1 of options extends the start and bit 2 the end. With options 0, red at 0 and
// blue at 1 become clear 0, red 0, blue 1, clear 1, giving count 4 and flags 3; with options 3 the
// two stops stay as they are, with flags 0.
std::pair<size_t, uint32_t> make_gradient(const GXGradient& gradient, std::vector<QXColor>& colors,
                                          std::vector<double>& locations, QXColorSpace space, uint32_t options) {
    const bool both = options == 3;
    colors.clear();
    locations.clear();
    if (!both) {
        // Holds the first place for the closing stop, whose colour and location are known only
        // once the real stops are in.
        colors.push_back(clear_color);
        locations.push_back(0);
    }
    const std::vector<GXColor>& stops = gradient.colors();
    for (size_t i = 0; i < stops.size(); ++i) {
        // Locations are used only if there is one per stop; otherwise the stops are spread evenly,
        // three of them at 0, 0.5 and 1. A lone stop goes to 0, since the division would be 0 by
        // 0.
        const double at = gradient.locations().size() == stops.size()
                              ? gradient.locations()[i]
                              : (stops.size() == 1 ? 0 : double(i) / double(stops.size() - 1));
        locations.push_back(at);
        colors.push_back(color_from_gx_color(stops[i], space));
    }
    // Platform gradients always hold a stop, so the closing stops below have one to copy.
    if (both) return {colors.size(), 0};
    // Ends that do not extend are closed by clear stops at the same locations.
    locations[0] = locations[1];
    colors[0] = (options & 1) ? colors[1] : clear_color;
    locations.push_back(locations.back());
    // colors.back() is still the last real stop here, so an extended end repeats its colour.
    colors.push_back((options & 2) ? colors.back() : clear_color);
    return {colors.size(), 3};
}

int32_t ContextDelegate::drawLinearGradient(const R& rendering, const G& graphics, const GXGradient& gradient,
                                            GXPoint start, GXPoint end, uint32_t options) {
    update(rendering, graphics, false);
    std::vector<QXColor> colors;
    std::vector<double> locations;
    const auto [count, flags] = make_gradient(gradient, colors, locations, default_color_space_, options);
    fill_.set_gradient(Gradient::axial, count, colors.data(), default_color_space_, locations.data(), start, end, 0, 0,
                       flags);
    // The shape has no edge of its own, so only the clip and the closing clear stops limit what is
    // painted.
    shape_.set_infinite();
    draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    return QXContext2DDone;
}

int32_t ContextDelegate::drawRadialGradient(const R& rendering, const G& graphics, const GXGradient& gradient,
                                            GXPoint startCenter, double startRadius, GXPoint endCenter,
                                            double endRadius, uint32_t options) {
    update(rendering, graphics, false);
    std::vector<QXColor> colors;
    std::vector<double> locations;
    const auto [count, flags] = make_gradient(gradient, colors, locations, default_color_space_, options);
    // The same stops as for a linear gradient, but the closing ones sit on the start and end
    // circles.
    fill_.set_gradient(Gradient::radial, count, colors.data(), default_color_space_, locations.data(), startCenter,
                       endCenter, startRadius, endRadius, flags);
    shape_.set_infinite();
    draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    return QXContext2DDone;
}

int32_t ContextDelegate::drawConicGradient(const R& rendering, const G& graphics, const GXGradient& gradient,
                                           GXPoint center, double angle) {
    update(rendering, graphics, false);
    std::vector<QXColor> colors;
    std::vector<double> locations;
    // A sweep has no ends to close, so 3 is passed to keep the stops as given, with flags 0.
    const auto [count, flags] = make_gradient(gradient, colors, locations, default_color_space_, 3);
    fill_.set_gradient(Gradient::conic, count, colors.data(), default_color_space_, locations.data(), center,
                       GXPoint(0, 0), angle, 0, flags);
    shape_.set_infinite();
    draw_shape(draw_alpha(graphics), draw_blend_mode(graphics));
    return QXContext2DDone;
}

} // namespace QX
