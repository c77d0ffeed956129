#include "render/gpu/CoverageItemsGPU.h"

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "coverage/GlyphRenderer.h"
#include "coverage/GlyphRun.h"
#include "coverage/StrokeCoverage.h"
#include "coverage/StrokeRenderer.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/items/GenericItem.h"

#include <cmath>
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

// The stroke programs widen lines by one half width in pixels: a transform that stretches
// one way more than another (whose pen is an ellipse) has no GPU path.
bool keeps_shapes(const AffineTransform& m) {
    const double tolerance = 1e-6 * (std::abs(m.a) + std::abs(m.b) + std::abs(m.c) + std::abs(m.d));
    const bool turning = std::abs(m.a - m.d) <= tolerance && std::abs(m.b + m.c) <= tolerance;
    const bool mirroring = std::abs(m.a + m.d) <= tolerance && std::abs(m.b - m.c) <= tolerance;
    return turning || mirroring;
}

std::string unsupported_line_stroke(uint8_t kind, const AffineTransform& m) {
    if (kind != Coverage::line_stroke) return "a particle stroke";
    if (!keeps_shapes(m)) return "a stroke under a transform that stretches one way more than another";
    return {};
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
    if (item.stroke) return unsupported_line_stroke(item.stroke->stroke_kind, *item.transform);
    if (item.stroke_object) {
        std::string reason = unsupported_line_stroke(item.stroke_object->stroke_type, *item.transform);
        return reason.empty() ? reason : reason + " object";
    }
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
    if (item.stroke) draw_stroke(pass, *item.stroke, info, paint, m);
    else draw_stroke(pass, *item.stroke_object, info, paint, m);
}

} // namespace QX::GPURender
