#pragma once

// Turns a layer's coverage into a distance field: how far each pixel lies from the edge,
// clamped to a range and written in one of several encodings.

#include "base/ProtobufDecoder.h"
#include "displaylist/filters/LayerFilter.h"

namespace QX {
class GXContext;
class Heap;
} // namespace QX

namespace QX::Filter {

struct Distance {
    static constexpr uint32_t id = DisplayList::distance_filter;
    static constexpr uint32_t archive_field = 6;

    // Three four-bit fields of the flags word.
    enum : uint32_t { format_shift = 1, smoothing_shift = 5, edges_shift = 9, field_mask = 0xf };
    static constexpr uint32_t edges_alpha_is_distance = 4;

    Point2f distance; // outer, inner (normally negative)
    float scale = 1;
    uint32_t flags = 0;

    Distance() = default;
    Distance(float outer, float inner, float scale, uint32_t flags);
    Distance(const Distance& other, Heap&) : Distance(other) {}

    uint32_t format() const { return (flags >> format_shift) & field_mask; }
    uint32_t smoothing() const { return (flags >> smoothing_shift) & field_mask; }
    uint32_t edges() const { return (flags >> edges_shift) & field_mask; }
    // The flags of the offscreen layer the filter needs: only its alpha for the plain
    // normalised field.
    uint32_t ensure_layer_flags() const { return format() >= 1 && format() <= 4 ? 0 : 8; }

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
    Mixable can_mix(const Distance* other) const;
    void mix(float t, const Distance* other);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder, Heap& heap);
    void print(SexpString& sexp, uint32_t print_flags) const;
};

} // namespace QX::Filter
