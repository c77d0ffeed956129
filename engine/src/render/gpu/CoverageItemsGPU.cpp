#include "render/gpu/CoverageItemsGPU.h"

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "color/ColorSpace.h"
#include "coverage/Coverage.h"
#include "coverage/GlyphMasks.h"
#include "coverage/GlyphRenderer.h"
#include "coverage/GlyphRun.h"
#include "coverage/StrokeCoverage.h"
#include "coverage/StrokeRenderer.h"
#include "cpu/Context.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/items/GenericItem.h"
#include "render/gpu/MaskDrawsGPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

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

// Where a glyph's mask lands in the pass.
struct PlacedMask {
    std::shared_ptr<const GlyphMaskCache::Mask> mask;
    int64_t x, y;
};

// The masks of the run's glyphs under the transform, found or rasterised by the device's
// mask cache; glyphs without pixels (spaces) and masks wholly off the pass have none.
std::vector<PlacedMask> place_masks(RenderPass& pass, const AffineTransform& m, const Coverage::Glyphs& run) {
    GlyphMaskCache& cache = pass.device().glyph_mask_cache();
    const uint32_t tick = pass.frame().tick();
    // The records hold 16-bit pixel rectangles.
    constexpr int64_t lowest = std::numeric_limits<int16_t>::min(), highest = std::numeric_limits<int16_t>::max();
    std::vector<PlacedMask> placed;
    placed.reserve(run.count());
    for (uint32_t i = 0; i < run.count(); ++i) {
        const Point2f p = run.positions()[i];
        AffineTransform at = m;
        at.tx = m.tx + m.a * p.x + m.c * p.y;
        at.ty = m.ty + m.b * p.x + m.d * p.y;
        std::optional<GlyphMaskCache::Placed> found = cache.find(*run.font(), run.glyphs()[i], at, tick);
        if (!found || found->mask->width == 0 || found->mask->height == 0) continue;
        const GlyphMaskCache::Mask& mask = *found->mask;
        if (found->x < lowest || found->y < lowest || found->x + mask.width > highest ||
            found->y + mask.height > highest)
            continue;
        if (!pass.bounds.is_infinite() &&
            (found->x >= pass.bounds.x + pass.bounds.width || found->x + mask.width <= pass.bounds.x ||
             found->y >= pass.bounds.y + pass.bounds.height || found->y + mask.height <= pass.bounds.y))
            continue;
        placed.push_back({std::move(found->mask), found->x, found->y});
    }
    return placed;
}

// Whether a colour paints the run's masks straight, each over the last: a single glyph
// always; more only where painting them one over another shows as painting their union
// once (an opaque colour in the source-over modes). Other fills accumulate.
bool paints_masks_directly(const Coverage::Glyphs& run, const Path::Renderer::Paint& paint, uint8_t blend) {
    const auto* color = dynamic_cast<const Path::ColorPaint*>(&paint);
    if (!color) return false;
    if (run.count() < 2) return true;
    const bool over = blend == uint8_t(BlendMode::source_over) || blend == uint8_t(BlendMode::pass_through);
    return float(color->color().a) == 1 && over && !run.should_draw_bitmap_runs();
}

// Draws a small run from its glyphs' masks: their bytes and records go into the frame in
// one region each; the masks add into the coverage target in one instanced draw and the
// paint covers them once, so that glyphs which meet blend as one shape, or, where that
// shows no difference, a colour paints them straight in that one draw. The paint spans
// the masks, or the whole pass for a blend mode that changes what the run does not cover.
void draw_placed_masks(RenderPass& pass, const std::vector<PlacedMask>& placed, const Coverage::Glyphs& run,
                       Path::Renderer::Paint& paint, uint8_t blend) {
    const bool discardable = may_discard_shape(blend, run.rendering_mode());
    if (placed.empty() && discardable) return;
    Bounds covered;
    bool first = true;
    uint64_t bytes = 0;
    for (const PlacedMask& p : placed) {
        const Bounds b(int32_t(p.x), int32_t(p.y), p.mask->width, p.mask->height);
        if (first) covered = b;
        else covered.Union(b);
        first = false;
        bytes += p.mask->bytes.size();
    }
    if (!placed.empty()) {
        RenderFrame& frame = pass.frame();
        BufferRegion data = frame.alloc_buffer_region(bytes, 4, 0);
        BufferRegion records = frame.alloc_buffer_region(placed.size() * sizeof(MaskRecord), 4, 0);
        if (!data.buffer || !records.buffer) return;
        uint64_t at = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            const GlyphMaskCache::Mask& mask = *placed[i].mask;
            std::memcpy(data.data() + at, mask.bytes.data(), mask.bytes.size());
            const MaskRecord record{int16_t(placed[i].x), int16_t(placed[i].y),       int16_t(mask.width),
                                    int16_t(mask.height), uint32_t(data.offset + at), uint32_t(mask.bytes.size())};
            std::memcpy(records.data() + i * sizeof record, &record, sizeof record);
            at += mask.bytes.size();
        }
        if (discardable && paints_masks_directly(run, paint, blend)) {
            const auto& color = static_cast<const Path::ColorPaint&>(paint);
            render_masks(pass, covered, uint32_t(placed.size()), records, data.buffer, color.color(), color.flag(),
                         blend);
            return;
        }
        render_masks_accumulate(pass, covered, uint32_t(placed.size()), records, data.buffer);
    }
    // The masks hold the coverage as drawn, distance ramps included: the resolve reads it
    // as plain antialiased coverage.
    Path::Renderer resolve(pass, false, uint8_t(RenderingMode::antialiased), 0, nullptr, 0);
    constexpr uint32_t filled_coverage = 1;
    paint.fill(resolve, discardable ? covered : pass.bounds, filled_coverage);
}

void draw_glyph_masks(RenderPass& pass, const AffineTransform& m, const Coverage::Glyphs& run,
                      Path::Renderer::Paint& paint, uint8_t blend) {
    draw_placed_masks(pass, place_masks(pass, m, run), run, paint, blend);
}

// A run drawn as a distance field has one mask over the pass pixels it reaches: its glyphs
// drawn antialiased at the transform and the coverage turned into a ramp of the run's
// distance (scaled with the transform) from the edges, as the CPU renderer makes it, so
// that the frame looks the same whichever of them draws it. Drawn glyphs an inner ramp
// would read beyond the pass widen the mask by that distance; masks past the 16-bit
// records or the largest bitmap draw nothing.
void draw_glyph_distance(RenderPass& pass, const AffineTransform& m, const Coverage::Glyphs& run,
                         Path::Renderer::Paint& paint, uint8_t blend) {
    const float reach = std::max(run.distance(), 0.0f) * m.scale();
    Rect r = run.bounds(m, 0);
    if (!pass.bounds.is_infinite()) {
        Rect limit{float(pass.bounds.x), float(pass.bounds.y), float(pass.bounds.width), float(pass.bounds.height)};
        Coverage::outset_finite(limit, reach);
        r.intersect(limit);
    }
    std::vector<PlacedMask> placed;
    const double x0 = std::floor(double(r.origin.x)), y0 = std::floor(double(r.origin.y));
    const double x1 = std::ceil(double(r.origin.x) + r.size.x), y1 = std::ceil(double(r.origin.y) + r.size.y);
    constexpr double lowest = std::numeric_limits<int16_t>::min(), highest = std::numeric_limits<int16_t>::max();
    const bool drawable = !r.is_empty() && x1 > x0 && y1 > y0 && x0 >= lowest && y0 >= lowest && x1 <= highest &&
                          y1 <= highest && x1 - x0 <= 16384 && y1 - y0 <= 16384;
    if (drawable) {
        const auto width = size_t(x1 - x0), height = size_t(y1 - y0);
        if (std::unique_ptr<::GXContext> bitmap = ::GXContext::makeAlphaBitmap(width, height)) {
            // The run's space to the bitmap's space: the transform, moved to the corner. The
            // bitmap's space rises upwards, so its last row holds the pass's first.
            bitmap->translateCTM(-x0, -y0);
            bitmap->concatCTM(GXAffineTransform(m.a, m.b, m.c, m.d, m.tx, m.ty));
            GXContext context(*bitmap, srgb_space, 1);
            context.platform().setFillColor(GXColor::white());
            run.show(context, false);
            context.apply_distance_rendering(static_cast<RenderingMode>(run.rendering_mode()), reach);
            auto mask = std::make_shared<GlyphMaskCache::Mask>();
            mask->width = uint16_t(width);
            mask->height = uint16_t(height);
            mask->bytes.resize(width * height);
            const uint8_t* rows = bitmap->data();
            const size_t stride = bitmap->bytesPerRow();
            bool covered = false;
            for (size_t y = 0; y < height; ++y) {
                const uint8_t* row = rows + (height - 1 - y) * stride;
                std::memcpy(mask->bytes.data() + y * width, row, width);
                covered = covered || std::any_of(row, row + width, [](uint8_t v) { return v != 0; });
            }
            if (covered) placed.push_back({std::move(mask), int64_t(x0), int64_t(y0)});
        }
    }
    draw_placed_masks(pass, placed, run, paint, blend);
}

} // namespace

bool draws_glyph_masks(const Coverage::Glyphs& run, const AffineTransform& m) {
    return run.font() && run.count() > 0 && std::fabs(m.determinant()) <= max_cached_glyph_mask_area() &&
           (run.rendering_style() & Coverage::Glyphs::style_subpixel_quantization) &&
           run.rendering_mode() == uint8_t(RenderingMode::antialiased) && !run.should_draw_bitmap_runs();
}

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
    // Glyphs draw from their outlines alone on either renderer (no font's bitmap strikes are
    // read), so a run that may draw colour bitmaps draws as any other.
    if (item.stroke && item.stroke->stroke_kind != Coverage::line_stroke) return "a particle stroke";
    return {};
}

void draw_coverage(RenderPass& pass, const CoverageItem& item, const AffineTransform& m, Path::Renderer::Paint& paint,
                   uint8_t blend) {
    if (item.glyphs) {
        if (distance_mode(item.glyphs->rendering_mode())) draw_glyph_distance(pass, m, *item.glyphs, paint, blend);
        else if (draws_glyph_masks(*item.glyphs, m)) draw_glyph_masks(pass, m, *item.glyphs, paint, blend);
        else render_glyph_paths(pass, m, *item.glyphs, paint, blend);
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
