#pragma once

// Turns a layer's coverage into a distance field: how far each pixel lies from the edge,
// clamped to a range and written in one of several encodings.

#include "base/ProtobufDecoder.h"
#include "cpu/Context.h"
#include "displaylist/filters/LayerFilter.h"
#include "gpu/MultipassFilter.h"

namespace QX {
class Heap;
} // namespace QX

namespace QX::Filter {

struct Distance {
    static constexpr uint32_t id = DisplayList::distance_filter;
    static constexpr uint32_t archive_field = 6;

    Point2f distance; // outer, inner (normally negative)
    float scale = 1;
    uint32_t flags = 0;

    Distance() = default;
    Distance(float outer, float inner, float scale, uint32_t flags);
    Distance(const Distance& other, Heap&) : Distance(other) {}

    // The flags word is the one the 2-D context's distance filter reads (GXContext's
    // DistanceFlagField): three four-bit fields.
    uint32_t format() const { return GXContext::distance_flag_field(flags, GXContext::distance_format_shift); }
    uint32_t smoothing() const { return GXContext::distance_flag_field(flags, GXContext::distance_smoothing_shift); }
    uint32_t edges() const { return GXContext::distance_flag_field(flags, GXContext::distance_edges_shift); }
    // Whether the filter reads only its layer's alpha: every format but the coloured ones.
    bool reads_only_alpha() const {
        return format() < GXContext::distance_half || format() > GXContext::distance_unit_inverted;
    }

    void apply_transform(DisplayList::CachedTransform& transform);
    bool append(uint32_t, const void*) { return false; }
    void roi(Rect& rect) const;
    void dod(Rect& rect) const;
    bool commutes_with_clip() const { return false; }
    void color_info(ColorInfo&) const {}
    bool can_discard_color(bool&) const { return !(format() >= 1 && format() <= 4); }
    bool can_render_inline() const { return false; }
    // The filter applied to an offscreen bitmap (FilterRender.cpp).
    void render(GXContext& context) const;
    // The GPU renderer of the field over a pass of that size (FilterGPU.cpp); none
    // when there is nothing to measure, which gpu_constant_draw covers.
    std::unique_ptr<MultipassRenderer> gpu_renderer(Int2 pass_size) const;
    DistanceSettings gpu_settings() const { return {distance.x, distance.y, flags}; }
    // The one pass of a filter with nothing to measure: opaque white over the pass.
    FilterDraw gpu_constant_draw(const Bounds& rect) const;
    Mixable can_mix(const Distance* other) const;
    void mix(float t, const Distance* other);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);
    void print(SexpString& sexp, uint32_t print_flags) const;
};

} // namespace QX::Filter
