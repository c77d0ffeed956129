// The single route every drawing takes onto the bitmap.
//
// Cairo draws a shape with a source and an operator. Three things of ours do not
// fit that directly: the global alpha (Cairo has none), the mask clip (Cairo
// clips to paths only) and the blend modes composed here pixel by pixel
// (blend_modes.cpp). The common case, a solid colour with a native blend mode and
// no mask, goes straight to Cairo with the alpha folded into the colour.
// Everything else is drawn into a group with plain source-over and the group is
// then composited with the alpha, through the mask and with the blend mode;
// Cairo's path clip has already shaped the group.

#include "context/ContextImpl.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint32_t nearestLevel(double value) { return std::uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

} // namespace

std::uint32_t solidPixel(const GXDeviceColor& color, double alpha) {
    const double a = std::clamp(color[3] * alpha, 0.0, 1.0);
    const std::uint32_t a8 = nearestLevel(a);
    std::uint32_t word = a8 << 24;
    for (int i = 0; i < 3; ++i) word |= std::min(nearestLevel(color[i] * a), a8) << (16 - 8 * i);
    return word;
}

// The surface library keeps a colour in sixteen bits per channel and takes the high byte
// of each, which rounds a channel up to three quarters of a level above the nearest (an
// alpha of 0.95 would land as 243, not 242). Handed the bytes themselves (v / 255 becomes
// v x 257 in sixteen bits, whose high byte is v), it lands them as they are.
void setSolidSource(cairo_t* c, const GXDeviceColor& color, double alpha) {
    const std::uint32_t word = solidPixel(color, alpha);
    const double a = double(word >> 24);
    if (a == 0) {
        cairo_set_source_rgba(c, 0, 0, 0, 0);
        return;
    }
    cairo_set_source_rgba(c, double((word >> 16) & 0xFF) / a, double((word >> 8) & 0xFF) / a, double(word & 0xFF) / a,
                          a / 255);
}

void GXContext::Impl::setSource(const Source& source, double alpha) {
    cairo_t* c = cr.get();
    if (!source.pattern) {
        setSolidSource(c, source.color, alpha);
        return;
    }
    // Our patterns map device space, so they are set under the identity matrix;
    // the user matrix comes back for the stroke's line width.
    cairo_matrix_t user;
    cairo_get_matrix(c, &user);
    cairo_identity_matrix(c);
    cairo_set_source(c, source.pattern);
    cairo_set_matrix(c, &user);
}

void GXContext::Impl::perform(Operation operation) {
    cairo_t* c = cr.get();
    switch (operation) {
    case Operation::fillWinding:
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
        cairo_fill(c);
        break;
    case Operation::fillEvenOdd:
        cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(c);
        break;
    case Operation::stroke: cairo_stroke(c); break;
    case Operation::paint: cairo_paint(c); break;
    }
}

void GXContext::Impl::draw(Operation operation, const Source& source) {
    cairo_t* c = cr.get();
    const State& s = state();
    const double alpha = s.alpha * source.alpha;
    const bool consumesPath = operation != Operation::paint;
    if (!s.ctmUsable || !(alpha > 0)) {
        if (consumesPath) clearPath();
        return;
    }
    const bool solid = source.pattern == nullptr;
    // An image or a pattern in a mode composed in one rounding is drawn as a layer of
    // its own, as the GPU composites it.
    const bool needsGroup = s.mask || !isNative(s.blendMode) || (!solid && composedInOneRounding(s.blendMode)) ||
                            (alpha < 1 && !solid && operation == Operation::stroke);

    if (!needsGroup && solid && s.blendMode == GXBlendMode::normal && operation != Operation::paint &&
        drawDirectly(operation, source.color, alpha))
        return;
    if (consumesPath) settlePath();
    if (!needsGroup) {
        cairo_set_operator(c, cairoOperator(s.blendMode));
        if (solid || alpha >= 1) {
            setSource(source, alpha);
            perform(operation);
            // A pattern (an image's pixels) is let go now: a restore need not follow.
            if (!solid) cairo_set_source_rgba(c, 0, 0, 0, 0);
        } else {
            // A pattern at partial alpha: clip to the shape and paint with the alpha.
            cairo_save(c);
            setSource(source, 1);
            if (operation != Operation::paint) {
                cairo_set_fill_rule(c, operation == Operation::fillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                                           : CAIRO_FILL_RULE_WINDING);
                cairo_clip(c);
            }
            cairo_paint_with_alpha(c, alpha);
            cairo_restore(c);
        }
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        return;
    }

    cairo_push_group(c);
    cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    setSource(source, 1);
    perform(operation);
    CairoPatternPtr group(cairo_pop_group(c));
    compositeGroup(std::move(group), alpha, s.blendMode, s.mask.get());
}

namespace {

// Whether a clear source leaves the target unchanged under the operator.
bool isBoundedBySource(cairo_operator_t op) {
    switch (op) {
    case CAIRO_OPERATOR_CLEAR:
    case CAIRO_OPERATOR_SOURCE:
    case CAIRO_OPERATOR_IN:
    case CAIRO_OPERATOR_OUT:
    case CAIRO_OPERATOR_DEST_IN:
    case CAIRO_OPERATOR_DEST_ATOP: return false;
    default: return true;
    }
}

// The group with the alpha folded in, for cairo_mask, which has no alpha of
// its own. Made without the clip: the group was drawn under it already, and
// clipping it again would square the coverage of antialiased clip edges.
CairoPatternPtr withAlphaFolded(cairo_t* c, CairoPatternPtr group, double alpha) {
    cairo_save(c);
    cairo_reset_clip(c);
    cairo_push_group(c);
    cairo_set_source(c, group.get());
    cairo_paint_with_alpha(c, alpha);
    CairoPatternPtr folded(cairo_pop_group(c));
    cairo_restore(c);
    return folded;
}

} // namespace

void GXContext::Impl::compositeGroup(CairoPatternPtr group, double alpha, GXBlendMode mode, cairo_surface_t* mask) {
    cairo_t* c = cr.get();
    if (!(alpha > 0)) return;
    if (!isNative(mode) || composedInOneRounding(mode)) {
        // Onto bare alpha only the mode's alpha lands: for plus-darker the sum,
        // limited to 1 (plus-lighter's), for the others source-over's.
        if (cairo_image_surface_get_format(cairo_get_group_target(c)) == CAIRO_FORMAT_A8) {
            mode = mode == GXBlendMode::plusDarker ? GXBlendMode::plusLighter : GXBlendMode::normal;
        } else {
            compositePixels(group.get(), alpha, mask, pixelCompositor(mode));
            return;
        }
    }
    if (mask && alpha < 1) group = withAlphaFolded(c, std::move(group), alpha);
    cairo_save(c);
    // What the group holds was drawn under the clip already; clipping it again
    // would square the coverage of antialiased clip edges. Operators that leave
    // the target alone where the group is clear need no clip to stay inside it.
    if (isBoundedBySource(cairoOperator(mode))) cairo_reset_clip(c);
    cairo_set_operator(c, cairoOperator(mode));
    cairo_set_source(c, group.get());
    if (mask) {
        cairo_identity_matrix(c);
        cairo_mask_surface(c, mask, 0, 0);
    } else {
        cairo_paint_with_alpha(c, alpha);
    }
    cairo_restore(c);
}
