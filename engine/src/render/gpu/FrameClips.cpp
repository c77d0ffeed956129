/*
 * Turns clips and primitive shapes into coverage: the clip chains over an item are combined into
 * one mask in a pass, and shapes due for a blur are drawn sharp. draw_clip_masks walks the chains
 * and picks a way to draw each clip, ending with the outline from clip_path, which hands
 * primitives on to primitive_path. Path and primitive clips are placed by their own transform and
 * then by current_, so current_ must suit the pass before these methods run. The first clip drawn
 * replaces the mask and later ones intersect it.
 */
#include "render/gpu/FrameRenderer.h"

#include "path/Callbacks.h"
#include "path/PlatformPath.h"
#include "render/gpu/ClipSelection.h"
#include "render/gpu/PlanePaints.h"
#include "render/gpu/PrimitiveDraws.h"

namespace QX::GPURender {

// Asks primitive_path for no inversion, so an inverse primitive goes in as its plain shape; the
// blur in apply_filters needs the sharp shape itself.
void FrameRenderer::draw_sharp(Vulkan::Pass& pass, const Coverage::Primitive& primitive, const AffineTransform& m) {
    const Coverage::Path path = primitive_path(primitive, m, pass.bounds, false);
    Path::ImmediateRenderer renderer(pass, m, path, true);
    const Fill::Color black{half(0.0f), half(0.0f), half(0.0f), half(1.0f), half(0.0f), half(0.0f), std::nullopt};
    renderer.renderer().render(black, false, uint8_t(BlendMode::source_over));
}

void FrameRenderer::draw_blurred_clip(Vulkan::Pass& pass, const PrimitiveClip& clip) {
    draw_sharp(pass, clip.coverage, clip_transform(clip));
}

// Draws nothing when the item has no parts or its parts hold no primitive.
void FrameRenderer::draw_blurred_coverage(Vulkan::Pass& pass, const Item& item) {
    const std::optional<ItemParts> parts = parts_of(item);
    if (parts && parts->primitive) draw_sharp(pass, *parts->primitive, *parts->transform * current_);
}

AffineTransform FrameRenderer::clip_transform(const DisplayList::Clip& clip) const {
    if (const auto* path = dynamic_cast<const PathClip*>(&clip)) return *path->transform * current_;
    if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) return *primitive->transform * current_;
    return current_;
}

// Keeps two inversions apart: inverse reports the clip's mode, which the caller turns into a blend
// mode, while an inverse primitive comes back already cut out of area. For a clip of neither kind
// the result is empty and alpha stays as the caller set it.
std::optional<Coverage::Path> FrameRenderer::clip_path(const DisplayList::Clip& clip, float& alpha, bool& inverse,
                                                       const Bounds& area) {
    inverse = clip.mode == ClipMode::inverse;
    if (const auto* path = dynamic_cast<const PathClip*>(&clip)) {
        alpha = path->alpha;
        return path->coverage;
    }
    if (const auto* primitive = dynamic_cast<const PrimitiveClip*>(&clip)) {
        alpha = primitive->alpha;
        return primitive_path(primitive->coverage, *primitive->transform * current_, area,
                              primitive->coverage.inverse());
    }
    return std::nullopt;
}

// Works in the primitive's own space and in a fixed order: the shape, then its stroke, then the
// cut, so that an inverse primitive is cut by its stroked outline. A line without width leaves the
// outline empty, and inverting that covers the whole pass.
Coverage::Path FrameRenderer::primitive_path(const Coverage::Primitive& primitive, const AffineTransform& m,
                                             const Bounds& pass, bool invert) {
    // The extra pixel on each side keeps the rectangle's own edges out of the pass: a 100 by 50
    // pass at 0, 0 gives 102 by 52 at -1, -1. The path is later drawn through m, so the rectangle
    // is first taken back through its inverse; an m without one leaves it in the pass's pixels.
    auto pass_area = [&] {
        AffineTransform inverse = m;
        Rect area(float(pass.x) - 1, float(pass.y) - 1, float(pass.width) + 2, float(pass.height) + 2);
        if (inverse.invert()) area = area * inverse;
        return GXRect{{area.origin.x, area.origin.y}, {area.size.x, area.size.y}};
    };
    GXPath outline;
    if (primitive.kind == Coverage::Primitive::infinite) {
        GXMutablePath path;
        path.addRect(pass_area());
        outline = path.copy();
    } else if (primitive.is_line() && !(primitive.line_width > 0)) {
        // The 2-D context strokes a line of no width (or less) as nothing at all.
    } else {
        outline = primitive.path(*shapes_);
    }
    // An infinite coverage is excluded whatever its width, since stroking it would leave only a
    // band along the edge of the pass's area.
    if (primitive.line_width > 0 && primitive.kind != Coverage::Primitive::infinite &&
        primitive.kind != Coverage::Primitive::empty) {
        // The stroke's outline, joined and capped as the 2-D context strokes a primitive,
        // flattened finely enough for the pixels it lands on.
        GXStrokeStyle style;
        style.lineWidth = primitive.line_width;
        style.lineCap = primitive.kind == Coverage::Primitive::round_line    ? GXLineCap::round
                        : primitive.kind == Coverage::Primitive::square_line ? GXLineCap::square
                                                                             : GXLineCap::butt;
        style.lineJoin = GXLineJoin::miter;
        style.miterLimit = 10;
        // m enlarges the flattening error too, so the tolerance shrinks with it: 0.0125 at a scale
        // of 4, which is 0.05 once drawn. Below a scale of 1 it stays at 0.05.
        outline = outline.strokedCopy(style, 0.05 / std::max(1.0f, m.scale()));
    }
    // By the even-odd rule a point inside both the area and the outline is crossed twice and left
    // uncovered, so only the surroundings remain. The same flag selects that rule in the coverage
    // made below.
    if (invert) {
        GXMutablePath cut;
        cut.addRect(pass_area());
        cut.addPath(outline);
        outline = cut.copy();
    }
    const QXPath value = Path::make_with_gx_path(outline);
    Coverage::Path coverage(value, nullptr, 0, invert, primitive.rendering_mode);
    Path::call_release(value);
    return coverage;
}

// Returns true once a clip has gone into the mask, and false when the chains are empty or hold
// only clips that are passed over here.
bool FrameRenderer::draw_clip_masks(Vulkan::Pass& pass, const ClipChains& chains) {
    bool first = true;
    for (const DisplayList::ClipNode* chain : chains)
        for (const DisplayList::ClipNode* node = chain; node; node = node->parent) {
            const DisplayList::Clip* clip = node->clip();
            if (!clip) continue;
            // A clip by a blurred primitive is a mask of the task the item is drawn in.
            if (const auto* p = dynamic_cast<const PrimitiveClip*>(clip); p && drawn_as_mask(*p)) continue;
            // Reads first as it stands at the call, so each branch must ask for its mode before it
            // clears first.
            auto mode_of = [&](bool inverse) {
                return first ? (inverse ? BlendMode::clip_copy_inverse : BlendMode::clip_copy)
                             : (inverse ? BlendMode::clip_intersect_inverse : BlendMode::clip_intersect);
            };
            if (std::optional<CoverageItem> covered = clip_coverage(*clip)) {
                covered->particle_image = images_.particle_texture(*covered);
                const BlendMode mode = mode_of(clip->mode == ClipMode::inverse);
                ClipPaint paint(clip->gx_alpha(), uint8_t(mode));
                draw_coverage(pass, *covered, *covered->transform * current_, paint, uint8_t(mode));
                // Nothing of the coverage lies in the pass: the mask is set all the same.
                if (!paint.painted()) {
                    // Without this fill, the next clip would intersect a mask that this one never
                    // set.
                    Path::Renderer resolve(pass, false, 0, 0, nullptr, 0);
                    paint.fill(resolve, pass.bounds, ClipPaint::filled_coverage);
                }
                first = false;
                continue;
            }
            if (const auto* p = dynamic_cast<const PrimitiveClip*>(clip); p && inverse_stroke(p->coverage)) {
                // As an inverse stroke item's: its outline, filled by the non-zero rule,
                // goes in inverted, and the clip's alpha scales what that leaves. A clip
                // outside one, at full alpha only (drawn_as_mask), keeps the outline.
                const AffineTransform m = clip_transform(*clip);
                Path::ImmediateRenderer renderer(pass, m, primitive_path(p->coverage, m, pass.bounds, false), true);
                const bool inside = clip->mode != ClipMode::inverse;
                // An inverse stroke in an inside clip needs one inversion; in an outside clip the
                // two cancel and the outline goes in as it is.
                renderer.renderer().render_coverage(1, uint8_t(mode_of(inside)));
                first = false;
                if (inside && p->alpha < 1) {
                    // A plane over the whole pass multiplies the finished mask: with an alpha of
                    // 0.5, what lies off the stroke goes from 1 to 0.5 and what lies under it
                    // stays 0.
                    Path::ImmediateRenderer plane(pass, AffineTransform{1, 0, 0, 1, 0, 0}, rectangle(pass.bounds),
                                                  true);
                    plane.renderer().render_coverage(p->alpha, uint8_t(BlendMode::clip_intersect));
                }
                continue;
            }
            // A primitive the primitive programs draw goes into the mask as its coverage.
            if (const auto* p = dynamic_cast<const PrimitiveClip*>(clip);
                p && render_primitive_coverage(pass, clip_transform(*clip), p->coverage, p->alpha,
                                               uint8_t(mode_of(clip->mode == ClipMode::inverse)))) {
                first = false;
                continue;
            }
            float alpha = 1;
            bool inverse = false;
            std::optional<Coverage::Path> path = clip_path(*clip, alpha, inverse, pass.bounds);
            if (!path) continue;
            Path::ImmediateRenderer renderer(pass, clip_transform(*clip), *path, true);
            renderer.renderer().render_coverage(alpha, uint8_t(mode_of(inverse)));
            first = false;
        }
    return !first;
}

} // namespace QX::GPURender
