/*
 * Carries a shader closure as a layer filter on the processor path, through transforms, blending
 * between two states, archiving and debug printing. The closure, its transform, its bounds and the
 * flag word are the whole state. Transforms gather in the filter first, and rendering joins them
 * with the context's own before asking the closure for an image filter. A caller should ask
 * can_mix before mix, since mix does not check that the two filters fit.
 */
#include "displaylist/filters/CustomFilter.h"

#include "archive/Archive.h"
#include "base/SexpString.h"
#include "cpu/Context.h"
#include "displaylist/CachedTransform.h"
#include "shaders/ImageFilter.h"

namespace QX::Filter {

// The new matrix goes on the right, the side where render puts the context's transform, so the
// order of calls matters. The bounds are not mapped here: render hands them to the closure as they
// are, beside the combined matrix.
void Custom::apply_transform(DisplayList::CachedTransform& ct) { transform = transform * ct.matrix(); }

void Custom::render(GXContext& context) const {
    AffineTransform m = transform * context.context_transform();
    // When the closure yields no filter, nothing is applied.
    if (const auto filter = closure.make_imagefilter(bounds, m, CustomShader::Type::color_filter))
        apply_imagefilter(context, *filter, m, true);
}

Mixable Custom::can_mix(const Custom* other) const {
    // The flags must match because mix leaves them alone. Transforms and bounds may differ, as mix
    // blends both.
    if (!other || other->flags != flags) return Mixable::none;
    return closure.can_mix(other->closure);
}

void Custom::mix(float t, const Custom* other) {
    if (!other) return;
    closure.mix(other->closure, t);
    transform = QX::mix(transform, other->transform, t);
    bounds = QX::mix(bounds, other->bounds, t);
}

void Custom::encode(Encoder& encoder) const {
    const auto flag_field = [&](uint32_t field) {
        // A flag is written as 1 only when set; a clear one is left out, which a freshly made
        // filter reads back as clear.
        encoder.key(field, wire_varint);
        encoder.encode_varint(1);
    };
    encoder.message_field(1, [&] { closure.encode(encoder); });
    if (!transform.is_identity()) encoder.message_field(2, [&] { transform.encode(encoder); });
    if (flags & linear) flag_field(3);
    if (flags & dither) flag_field(4);
    if (!bounds.is_empty()) encoder.float4_field(5, {bounds.origin.x, bounds.origin.y, bounds.size.x, bounds.size.y});
}

void Custom::decode(Decoder& decoder) {
    // Touches one bit and keeps the rest: with linear (1) already set, turning dither (8) on gives
    // 9, and turning linear off then leaves 8.
    const auto set = [&](uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; };
    while (const auto field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: decoder.message_field(field, [&] { closure.decode(decoder); }); break;
        case 2: decoder.message_field(field, [&] { transform.decode(decoder); }); break;
        case 3: set(linear, decoder.bool_field(field)); break;
        case 4: set(dither, decoder.bool_field(field)); break;
        case 5: {
            const float4 b = decoder.float4_field(field);
            // Same order as encode writes: origin x and y, then width and height, not a second
            // corner.
            bounds = Rect(b.x, b.y, b.z, b.w);
            break;
        }
        default: decoder.skip_field(field); break;
        }
    }
}

void Custom::print(SexpString& sexp, uint32_t) const {
    sexp.push("custom-filter");
    sexp.print(false, "#:type color");
    if (closure.function) sexp.printf(false, "#:shader %s", closure.function->name().c_str());
    const bool bounded = !bounds.is_empty();
    if (bounded)
        sexp.printf(false, "#: bounds (%g %g; %g %g)", double(bounds.origin.x), double(bounds.origin.y),
                    double(bounds.size.x), double(bounds.size.y));
    if (flags & linear) sexp.print(false, "linear");
    if (flags & dither) sexp.print(false, "dither");
    if (bounded)
        sexp.printf(false, "(bounds %g %g %g %g)", double(bounds.origin.x), double(bounds.origin.y),
                    double(bounds.size.x), double(bounds.size.y));
    sexp.pop();
}

} // namespace QX::Filter
