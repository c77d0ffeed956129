#include "render/gpu/CoverageItemsGPU.h"

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "coverage/GlyphRenderer.h"
#include "coverage/GlyphRun.h"
#include "coverage/StrokeCoverage.h"
#include "coverage/StrokeRenderer.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/items/GenericItem.h"

#include <type_traits>

namespace QX::GPURender {

namespace {

template <typename C, typename F>
bool take(const DisplayList::Item& item, CoverageItem& parts, const F* CoverageItem::*fill) {
    const auto* generic = dynamic_cast<const DisplayList::GenericItem<C, F>*>(&item);
    if (!generic) return false;
    parts.transform = generic->transform;
    if constexpr (std::is_same_v<C, Coverage::Stroke>) parts.stroke = &generic->coverage;
    else if constexpr (std::is_same_v<C, Coverage::CustomStroke>) parts.stroke_object = &generic->coverage;
    else parts.glyphs = &generic->coverage;
    parts.*fill = &generic->fill;
    return true;
}

template <typename F>
bool take_any(const DisplayList::Item& item, CoverageItem& parts, const F* CoverageItem::*fill) {
    return take<Coverage::Stroke>(item, parts, fill) || take<Coverage::CustomStroke>(item, parts, fill) ||
           take<Coverage::Glyphs>(item, parts, fill);
}

} // namespace

std::optional<CoverageItem> coverage_item(const DisplayList::Item& item) {
    CoverageItem parts;
    if (take_any(item, parts, &CoverageItem::color) || take_any(item, parts, &CoverageItem::gradient) ||
        take_any(item, parts, &CoverageItem::image))
        return parts;
    return std::nullopt;
}

std::string unsupported_coverage(const CoverageItem& item) {
    // A stroke object is a line or a particle stroke (any other stroke type stops the process
    // as it is set); a stroked path has only lines.
    if (item.stroke) return item.stroke->stroke_kind == Coverage::line_stroke ? "" : "a particle stroke";
    if (item.stroke_object) return {};
    if (distance_mode(item.glyphs->rendering_mode())) return "glyphs drawn as a distance field";
    if (item.glyphs->should_draw_bitmap_runs()) return "glyphs that may draw colour bitmaps";
    return {};
}

void draw_coverage(RenderPass& pass, const CoverageItem& item, const AffineTransform& m, Path::Renderer::Paint& paint,
                   uint8_t blend) {
    if (item.glyphs) {
        render_glyph_paths(pass, m, *item.glyphs, paint, blend);
        return;
    }
    Coverage::StrokeInfo info;
    info.kind = item.stroke ? item.stroke->stroke_kind : item.stroke_object->stroke_type;
    info.miter_limit = item.stroke ? item.stroke->miter_limit : item.stroke_object->miter_limit;
    info.cap = item.stroke ? item.stroke->cap : item.stroke_object->cap;
    info.join = item.stroke ? item.stroke->join : item.stroke_object->join;
    info.aliased = (item.stroke ? item.stroke->aliased : item.stroke_object->aliased) != 0;
    // Line strokes cover a pixel once however often their segments pass over it.
    info.blend = uint8_t(item.stroke ? BlendMode::maximum : item.stroke_object->blend);
    // A particle stroke stamps the frames of its image's cached texture; without one it
    // draws nothing.
    if (info.kind == Coverage::particle_stroke && item.stroke_object && item.particle_image) {
        info.image = item.particle_image;
        item.stroke_object->image_frames(info.image_count, info.image_scale);
        // The cache keeps an image wider or taller than a texture may be at a reduced size:
        // its frames keep their size in the stroke's space, read from fewer texels.
        const ImageObject* object = item.stroke_object->particle_image();
        if (object && item.particle_image->width && object->image.width() != item.particle_image->width)
            info.image_scale *= float(object->image.width()) / float(item.particle_image->width);
    }
    if (item.stroke) draw_stroke(pass, *item.stroke, info, paint, m);
    else draw_stroke(pass, *item.stroke_object, info, paint, m);
}

} // namespace QX::GPURender
