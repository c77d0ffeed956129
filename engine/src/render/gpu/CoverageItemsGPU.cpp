#include "render/gpu/CoverageItemsGPU.h"

#include "base/BlendMode.h"
#include "base/Switches.h"
#include "color/ColorSpace.h"
#include "coverage/Coverage.h"
#include "coverage/GlyphMasks.h"
#include "coverage/GlyphRenderer.h"
#include "coverage/GlyphRun.h"
#include "coverage/PathCoverage.h"
#include "coverage/Primitive.h"
#include "coverage/StrokeCoverage.h"
#include "coverage/StrokeRenderer.h"
#include "cpu/Context.h"
#include "displaylist/CustomStroke.h"
#include "displaylist/items/GenericItem.h"
#include "render/gpu/MaskDrawsGPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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
// mask cache; glyphs without pixels (spaces) and masks wholly off the pass have none. None
// at all when the cache is full of masks the frame's tick uses.
std::optional<std::vector<PlacedMask>> place_masks(RenderPass& pass, const AffineTransform& m,
                                                   const Coverage::Glyphs& run) {
    const std::shared_ptr<GlyphMaskCache> cache = glyph_mask_cache(pass.device());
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
        bool full = false;
        std::optional<GlyphMaskCache::Placed> found = cache->find(*run.font(), run.glyphs()[i], at, tick, &full);
        if (full) return std::nullopt;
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

// Draws a run's masks batch by batch, each batch's bytes and records in regions of the
// frame. Where a colour may paint them straight it does so in each batch's draw; otherwise
// every batch adds into the coverage target and finish() paints the coverage once, so that
// glyphs which meet blend as one shape. The paint spans the masks, or the whole pass for a
// blend mode that changes what the run does not cover.
class MaskBatches {
public:
    // direct: a colour may paint the masks straight, where the blend mode leaves what they do
    // not cover alone.
    MaskBatches(RenderPass& pass, uint8_t rendering_mode, bool direct, Path::Renderer::Paint& paint, uint8_t blend)
        : pass_(pass), paint_(paint), blend_(blend), discardable_(may_discard_shape(blend, rendering_mode)),
          direct_(discardable_ && direct && dynamic_cast<const Path::ColorPaint*>(&paint)) {}
    MaskBatches(RenderPass& pass, const Coverage::Glyphs& run, Path::Renderer::Paint& paint, uint8_t blend)
        : MaskBatches(pass, run.rendering_mode(), paints_masks_directly(run, paint, blend), paint, blend) {}

    // Regions of the frame for count masks of bytes in all; false when it has no room.
    bool reserve(uint64_t bytes, size_t count, BufferRegion& data, BufferRegion& records) {
        data = pass_.frame().alloc_buffer_region(bytes, 4, 0);
        records = pass_.frame().alloc_buffer_region(count * sizeof(MaskRecord), 4, 0);
        if (data.buffer && records.buffer) return true;
        failed_ = true;
        return false;
    }

    // Draws the count masks whose records and bytes were written into the regions, which
    // lie within bounds.
    void draw(const BufferRegion& data, const BufferRegion& records, uint32_t count, const Bounds& bounds) {
        if (drawn_) covered_.Union(bounds);
        else covered_ = bounds;
        drawn_ = true;
        if (direct_) {
            const auto& color = static_cast<const Path::ColorPaint&>(paint_);
            render_masks(pass_, bounds, count, records, data.buffer, color.color(), color.flag(), blend_);
            return;
        }
        render_masks_accumulate(pass_, bounds, count, records, data.buffer);
    }

    // Paints the coverage the batches added; a run the frame had no room for, in whole or in
    // part, paints none.
    void finish() {
        if (direct_ || failed_ || (!drawn_ && discardable_)) return;
        // The masks hold the coverage as drawn, distance ramps included: the resolve reads
        // it as plain antialiased coverage.
        Path::Renderer resolve(pass_, false, uint8_t(RenderingMode::antialiased), 0, nullptr, 0);
        constexpr uint32_t filled_coverage = 1;
        paint_.fill(resolve, discardable_ ? covered_ : pass_.bounds, filled_coverage);
    }

private:
    RenderPass& pass_;
    Path::Renderer::Paint& paint_;
    uint8_t blend_;
    bool discardable_, direct_;
    Bounds covered_;
    bool drawn_ = false, failed_ = false;
};

// Draws a small run from its glyphs' masks, all in one batch: the masks add into the
// coverage target in one instanced draw and the paint covers them once, or, where that
// shows no difference, a colour paints them straight in that one draw. While the device's
// masks are full of those the frame uses, the run is drawn from its outlines.
void draw_glyph_masks(RenderPass& pass, const AffineTransform& m, const Coverage::Glyphs& run,
                      Path::Renderer::Paint& paint, uint8_t blend) {
    const std::optional<std::vector<PlacedMask>> found = place_masks(pass, m, run);
    if (!found) {
        render_glyph_paths(pass, m, run, paint, blend);
        return;
    }
    const std::vector<PlacedMask>& placed = *found;
    MaskBatches batches(pass, run, paint, blend);
    if (!placed.empty()) {
        Bounds covered;
        uint64_t bytes = 0;
        for (size_t i = 0; i < placed.size(); ++i) {
            const Bounds b(int32_t(placed[i].x), int32_t(placed[i].y), placed[i].mask->width, placed[i].mask->height);
            if (i == 0) covered = b;
            else covered.Union(b);
            bytes += placed[i].mask->bytes.size();
        }
        BufferRegion data, records;
        if (batches.reserve(bytes, placed.size(), data, records)) {
            uint64_t at = 0;
            for (size_t i = 0; i < placed.size(); ++i) {
                const GlyphMaskCache::Mask& mask = *placed[i].mask;
                std::memcpy(data.data() + at, mask.bytes.data(), mask.bytes.size());
                const MaskRecord record{int16_t(placed[i].x), int16_t(placed[i].y),       int16_t(mask.width),
                                        int16_t(mask.height), uint32_t(data.offset + at), uint32_t(mask.bytes.size())};
                std::memcpy(records.data() + i * sizeof record, &record, sizeof record);
                at += mask.bytes.size();
            }
            batches.draw(data, records, uint32_t(placed.size()), covered);
        }
    }
    batches.finish();
}

// A distance-field run's mask is worked out in square tiles of the pass, each over a
// bitmap that reaches as far beyond the tile as the ramp does (so that every edge the ramp
// of a tile's pixel measures lies in it), within the run's pixels. Its side is the largest
// of these whose bitmap stays within this many pixels.
constexpr double max_distance_bitmap_pixels = double(1 << 21);
constexpr int64_t smallest_distance_tile = 64, largest_distance_tile = 1024;

// The pixels a tile's bitmap reaches beyond it for a ramp of the reach.
double distance_margin(float reach) { return std::ceil(double(reach)) + 2; }

// The side of the tiles of a run whose pixels span width x height, or 0 when not even the
// smallest tile's bitmap stays within the limit.
int64_t distance_tile_side(double margin, double width, double height) {
    if (!std::isfinite(margin) || !(width >= 0) || !(height >= 0)) return 0;
    for (int64_t side = largest_distance_tile; side >= smallest_distance_tile; side -= smallest_distance_tile) {
        const double reach = double(side) + 2 * margin;
        if (std::min(reach, width) * std::min(reach, height) <= max_distance_bitmap_pixels) return side;
    }
    return 0;
}

// A coverage drawn as a distance field, as the frame's tiles need it: its pixels under the
// transform, its ramp's reach in pixels (as the CPU renderer scales it), its mode, and how
// its sharp coverage is drawn in white onto a context whose transform is the item's.
struct DistanceShape {
    Rect pixels;
    float reach = 0;
    uint8_t mode = 0;
    std::function<void(GXContext&)> draw_sharp;
};

std::optional<DistanceShape> distance_shape(const CoverageItem& item, const AffineTransform& m) {
    if (item.glyphs && distance_mode(item.glyphs->rendering_mode())) {
        const Coverage::Glyphs& run = *item.glyphs;
        return DistanceShape{run.bounds(m, 0), std::max(run.distance(), 0.0f) * m.scale(), run.rendering_mode(),
                             [&run](GXContext& context) {
                                 context.platform().setFillColor(GXColor::white());
                                 run.show(context, false);
                             }};
    }
    static const Fill::Color white{half(1.0f), half(1.0f), half(1.0f),  half(1.0f),
                                   half(0.0f), half(0.0f), std::nullopt};
    if (item.path) {
        const Coverage::Path& path = *item.path;
        const float own_scale = path.transform() ? path.transform()->scale() : 1;
        return DistanceShape{path.bounds(m), path.amount() * m.scale() * own_scale, path.rendering_mode(),
                             [&path](GXContext& context) {
                                 const Coverage::Path sharp(path.path(), path.transform(), 0, path.eo_fill(),
                                                            uint8_t(RenderingMode::antialiased));
                                 sharp.fill(context, white);
                             }};
    }
    if (item.primitive) {
        const Coverage::Primitive& primitive = *item.primitive;
        return DistanceShape{primitive.bounds(m), primitive.amount * m.scale(), primitive.rendering_mode,
                             [&primitive](GXContext& context) {
                                 Coverage::Primitive sharp = primitive;
                                 sharp.rendering_mode = uint8_t(RenderingMode::antialiased);
                                 // An inverse one is cut out of the bitmap, as the CPU renderer
                                 // cuts it out of its mask's, on the same pixels.
                                 const bool cut_out = sharp.inverse() && !(sharp.blurred() && sharp.amount > 0);
                                 if (cut_out) {
                                     sharp.flags &= uint8_t(~Coverage::Primitive::flag_inverse);
                                     context.platform().setFillColor(GXColor::white());
                                     context.fill_rect(context.clip_bounding_box());
                                     context.platform().setBlendMode(GXBlendMode::clear);
                                 }
                                 sharp.fill(context, white);
                                 if (cut_out) context.platform().setBlendMode(GXBlendMode::normal);
                             }};
    }
    return std::nullopt;
}

// A coverage drawn as a distance field: its sharp coverage drawn antialiased at the
// transform and turned into a ramp of its distance (scaled with the transform) from the
// edges, as the CPU renderer makes it, so that the frame looks the same whichever of them
// draws it. The ramp is worked out tile by tile over the pass pixels the coverage reaches
// (see distance_tile_side), and each tile with coverage goes straight into the frame as one
// mask, so that no more than one tile's bitmap is held at a time. Frames plan such
// coverages (undrawable_coverage): one whose tiles the limit allows none is drawn by the
// CPU.
void draw_distance(RenderPass& pass, const AffineTransform& m, const DistanceShape& shape, MaskBatches& batches) {
    const float reach = std::max(shape.reach, 0.0f);
    const Rect& r = shape.pixels;
    const double margin = distance_margin(reach);
    // The coverage's pixels, and those of them in the pass, within the 16-bit records.
    constexpr double lowest = std::numeric_limits<int16_t>::min(), highest = std::numeric_limits<int16_t>::max();
    const double rx0 = std::floor(double(r.origin.x)), ry0 = std::floor(double(r.origin.y));
    const double rx1 = std::ceil(double(r.origin.x) + r.size.x), ry1 = std::ceil(double(r.origin.y) + r.size.y);
    double x0 = std::max(rx0, lowest), y0 = std::max(ry0, lowest);
    double x1 = std::min(rx1, highest), y1 = std::min(ry1, highest);
    if (!pass.bounds.is_infinite()) {
        x0 = std::max(x0, double(pass.bounds.x)), y0 = std::max(y0, double(pass.bounds.y));
        x1 = std::min(x1, double(pass.bounds.far_x())), y1 = std::min(y1, double(pass.bounds.far_y()));
    }
    const int64_t side = distance_tile_side(margin, rx1 - rx0, ry1 - ry0);
    if (r.is_empty() || !(x1 > x0) || !(y1 > y0) || side == 0) {
        batches.finish();
        return;
    }
    for (double ty = y0; ty < y1; ty += double(side)) {
        for (double tx = x0; tx < x1; tx += double(side)) {
            const double tx1 = std::min(tx + double(side), x1), ty1 = std::min(ty + double(side), y1);
            // The tile's bitmap: the tile and the ramp's reach around it, within the coverage.
            const double bx0 = std::max(tx - margin, rx0), by0 = std::max(ty - margin, ry0);
            const double bx1 = std::min(tx1 + margin, rx1), by1 = std::min(ty1 + margin, ry1);
            const auto bitmap_width = size_t(bx1 - bx0), bitmap_height = size_t(by1 - by0);
            std::unique_ptr<::GXContext> bitmap = ::GXContext::makeAlphaBitmap(bitmap_width, bitmap_height);
            if (!bitmap) continue;
            // The coverage's space to the bitmap's space: the transform, moved to the corner.
            // The bitmap's space rises upwards, so its last row holds the first pass row it
            // spans.
            bitmap->translateCTM(-bx0, -by0);
            bitmap->concatCTM(GXAffineTransform(m.a, m.b, m.c, m.d, m.tx, m.ty));
            GXContext context(*bitmap, srgb_space, 1);
            shape.draw_sharp(context);
            context.apply_distance_rendering(static_cast<RenderingMode>(shape.mode), shape.reach);
            const auto width = size_t(tx1 - tx), height = size_t(ty1 - ty);
            const size_t column = size_t(tx - bx0), stride = bitmap->bytesPerRow();
            auto row_of = [&](size_t y) {
                return bitmap->data() + (bitmap_height - 1 - (size_t(ty - by0) + y)) * stride + column;
            };
            bool covered = false;
            for (size_t y = 0; y < height && !covered; ++y)
                covered = std::any_of(row_of(y), row_of(y) + width, [](uint8_t v) { return v != 0; });
            if (!covered) continue;
            BufferRegion data, records;
            // Without room for a tile the coverage draws no more of them, and is not painted
            // (finish), rather than painted with tiles missing.
            if (!batches.reserve(width * height, 1, data, records)) {
                batches.finish();
                return;
            }
            for (size_t y = 0; y < height; ++y) std::memcpy(data.data() + y * width, row_of(y), width);
            const MaskRecord record{int16_t(tx),     int16_t(ty),           int16_t(width),
                                    int16_t(height), uint32_t(data.offset), uint32_t(width * height)};
            std::memcpy(records.data(), &record, sizeof record);
            batches.draw(data, records, 1, Bounds(int32_t(tx), int32_t(ty), int32_t(width), int32_t(height)));
        }
    }
    batches.finish();
}

} // namespace

bool drawn_as_distance(const Coverage::Path& path) { return distance_mode(path.rendering_mode()); }

bool drawn_as_distance(const Coverage::Primitive& primitive) {
    return distance_mode(primitive.rendering_mode) && primitive.kind != Coverage::Primitive::infinite &&
           primitive.kind != Coverage::Primitive::empty;
}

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

std::string undrawable_coverage(const CoverageItem& item, const AffineTransform& m) {
    const AffineTransform T = item.transform ? *item.transform * m : m;
    const std::optional<DistanceShape> shape = distance_shape(item, T);
    if (!shape) return {};
    const Rect& r = shape->pixels;
    if (r.is_empty()) return {};
    // A pixel more each way than the coverage and its ramp span here: a task moves it by
    // fractions of a pixel, and its transform's scale may round the other way.
    const double width = std::ceil(double(r.size.x)) + 2, height = std::ceil(double(r.size.y)) + 2;
    if (distance_tile_side(distance_margin(std::max(shape->reach, 0.0f)) + 1, width, height) == 0)
        return item.glyphs ? "a glyph run drawn as a distance field reaching too far"
               : item.path ? "a path drawn as a distance field reaching too far"
                           : "a primitive drawn as a distance field reaching too far";
    return {};
}

void draw_coverage(RenderPass& pass, const CoverageItem& item, const AffineTransform& m, Path::Renderer::Paint& paint,
                   uint8_t blend) {
    if (const std::optional<DistanceShape> shape = distance_shape(item, m)) {
        // The tiles do not overlap: a colour paints each straight where it may.
        MaskBatches batches = item.glyphs ? MaskBatches(pass, *item.glyphs, paint, blend)
                                          : MaskBatches(pass, shape->mode, true, paint, blend);
        draw_distance(pass, m, *shape, batches);
        return;
    }
    if (item.glyphs) {
        if (draws_glyph_masks(*item.glyphs, m)) draw_glyph_masks(pass, m, *item.glyphs, paint, blend);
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
