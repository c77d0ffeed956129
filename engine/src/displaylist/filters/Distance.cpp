/*
 * Holds the range and options of a distance field filter, works out how far it reaches beyond a
 * rectangle, and blends, archives and prints it. The range is a pair, outer then inner, and its
 * order matters: an outer value below the inner one is an inverted range. Format, smoothing and
 * edge mode are packed in one flag word, which blending never changes, so can_mix turns away
 * filters whose words differ. Decoding restores the same packing and then checks the numbers.
 */
#include "displaylist/filters/Distance.h"

#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "coverage/Coverage.h"
#include "displaylist/CachedTransform.h"

#include <cfloat>
#include <cmath>

namespace QX::Filter {

Distance::Distance(float outer, float inner, float layer_scale, uint32_t distance_flags)
    : distance{outer, inner}, scale(std::fabs(layer_scale)), flags(distance_flags) {}

// Both ends are multiplied by one factor, so the range keeps its sign and order: outer 4 and inner
// -2 under a scale of 2 become 8 and -4. The separate scale field is not changed.
void Distance::apply_transform(DisplayList::CachedTransform& transform) {
    const float s = transform.matrix().scale();
    distance = {distance.x * s, distance.y * s};
}

void Distance::roi(Rect& rect) const {
    if (edges() == GXContext::distance_edges_alpha_is_distance) return;
    // The input must cover the farther end on either side of the edge, so the magnitudes count:
    // outer 2 and inner -6 grow the rectangle by 6.
    if (const float d = std::max(std::fabs(distance.x), std::fabs(distance.y)); d > 0) Coverage::outset_finite(rect, d);
}

void Distance::dod(Rect& rect) const {
    if (edges() == GXContext::distance_edges_alpha_is_distance) return;
    // For example outer -1 with inner 3.
    if (distance.x < distance.y) {
        // An inverted range marks everything far from the edge: nothing stays empty.
        rect = Rect::infinite();
        return;
    }
    // Signed values here, unlike roi: outer 2 and inner -6 mark pixels only 2 beyond the edge, and
    // a range with no positive end does not grow the rectangle at all.
    if (const float d = std::max(distance.x, distance.y); d > 0) Coverage::outset_finite(rect, d);
}

Mixable Distance::can_mix(const Distance* other) const {
    if (!other) return Mixable::mixable;
    if (other->flags != flags) return Mixable::none;
    // Differing ranges or scales give still rather than mixable, although mix can interpolate
    // both.
    if (other->distance != distance) return Mixable::still;
    return other->scale == scale ? Mixable::equal : Mixable::still;
}

void Distance::mix(float t, const Distance* other) {
    if (!other) return;
    distance = {distance.x + (other->distance.x - distance.x) * t, distance.y + (other->distance.y - distance.y) * t};
    scale += (other->scale - scale) * t;
}

void Distance::encode(ProtobufEncoder& encoder) const {
    encoder.float2_field(1, float2{distance.x, distance.y});
    if (scale != 1) encoder.float_field(2, scale);
    const auto nibble = [&](uint32_t field, uint32_t value) {
        // Zero is left out, as it is what a new filter's flags already hold.
        if (value == 0) return;
        encoder.key(field, wire_varint);
        encoder.encode_varint(value);
    };
    nibble(3, format());
    nibble(4, smoothing());
    nibble(5, edges());
}

void Distance::decode(ProtobufDecoder& decoder, Heap&) {
    const auto set_nibble = [&](uint32_t shift, uint64_t value) {
        // Clears the field's old bits before setting the new ones, so a repeated field replaces
        // the earlier value. The mask keeps an oversized value out of the neighbouring fields: 18
        // is stored as 2.
        flags = (flags & ~(GXContext::distance_field_mask << shift)) |
                ((uint32_t(value) & GXContext::distance_field_mask) << shift);
    };
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: {
            const float2 d = decoder.float2_field(field);
            distance = {d.x, d.y};
            break;
        }
        // Drops the sign, as the constructor does, so the scale is not negative however the filter
        // was made.
        case 2: scale = std::fabs(decoder.float_field(field)); break;
        case 3: set_nibble(GXContext::distance_format_shift, decoder.uint_field(field)); break;
        case 4: set_nibble(GXContext::distance_smoothing_shift, decoder.uint_field(field)); break;
        case 5: set_nibble(GXContext::distance_edges_shift, decoder.uint_field(field)); break;
        default: decoder.skip_field(field); break;
        }
    }
    // The range and scale size the layer the filter is drawn into: refuse what no finite
    // layer can hold.
    if (!std::isfinite(distance.x) || !std::isfinite(distance.y) || !std::isfinite(scale)) decoder.fail();
}

void Distance::print(SexpString& sexp, uint32_t) const {
    sexp.push("distance");
    if (format() != 0) sexp.printf(false, "(format %u)", format());
    if (edges() != 0) sexp.printf(false, "(edges %u)", edges());
    if (distance.x != 0 || distance.y != 0)
        sexp.printf(false, "(distance %g %g)", double(distance.x), double(distance.y));
    if (scale != 1) sexp.printf(false, "(scale %g)", double(scale));
    sexp.pop();
}

} // namespace QX::Filter
