/*
 * Keeps a client's shader as a style and, when an item is drawn through it, turns it into a layer
 * effect on a group around that item. draw maps the borders into the group's space, gives the
 * effect its own copy of the second layer and passes the group on to the styles that remain.
 * bounds and map_roi instead grow rectangles by the unmapped borders in the style's own space. The
 * constructor may override the borders and flags, so copy and mix go through that step as well,
 * while decode sets the members directly.
 */
#include "displaylist/styles/CustomEffectStyle.h"

#include "archive/Archive.h"
#include "base/SexpString.h"
#include "coverage/Coverage.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Clip.h"
#include "displaylist/Contents.h"
#include "displaylist/Item.h"
#include "displaylist/Layer.h"
#include "displaylist/LayerItem.h"
#include "displaylist/State.h"
#include "displaylist/interpolation/Interpolator.h"

#include <cmath>

namespace QX::DisplayList {

namespace {

bool is_zero(Point2f p) { return p.x == 0 && p.y == 0; }

// The weight is not clamped: t = 0.25 between 4 and 8 gives 5, and t = 1.5 gives 10.
Point2f lerp(Point2f a, Point2f b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The sign of a border carries no meaning here: {-3, 2} grows the rectangle by 3 and 2 and does
// not shrink it.
void grow(Rect& rect, Point2f border) { Coverage::outset_finite(rect, std::fabs(border.x), std::fabs(border.y)); }

// A singular matrix, such as a scale by zero, has no inverse. The caller then gets m itself, not
// whatever a failed inversion left in the local copy.
AffineTransform inverse_or_same(const AffineTransform& m) {
    AffineTransform inverse = m;
    return inverse.invert() ? inverse : m;
}

// Called just for flags that are set. Flags start at zero in a default-made style, so a field that
// is absent reads back as off.
void write_flag(ProtobufEncoder& encoder, uint32_t field) {
    encoder.key(field, wire_varint);
    encoder.encode_varint(1);
}

// Pairs are written also at zero: their presence is what the reader expects.
void write_pair(Encoder& encoder, uint32_t field, Point2f p) {
    encoder.message_field(field, [&] {
        if (p.x != 0) encoder.float_field(1, p.x);
        if (p.y != 0) encoder.float_field(2, p.y);
    });
}

Point2f read_pair(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    const float2 v = decoder.float2_field(field);
    return {v.x, v.y};
}

} // namespace

CustomEffectStyle::CustomEffectStyle(const CustomShader::Closure& closure, Layer* layer, Point2f border,
                                     Point2f layer_border, const Rect& bounds, uint32_t flags)
    : closure(closure), layer(layer), border(border), layer_border(layer_border), effect_bounds(bounds), flags(flags) {
    // Runs last because it reads the stored closure and overwrites the borders and flags just
    // initialised.
    adjust_for_system_function();
}

CustomEffectStyle::~CustomEffectStyle() {
    // The layer's memory belongs to the contents' heap, so only its destructor is run here; a
    // delete would hand back memory this style never allocated.
    if (layer) layer->~Layer();
}

void CustomEffectStyle::adjust_for_system_function() {
    if (!closure.function) return;
    switch (closure.function->system_kind()) {
    case CustomShader::Function::displacement_map: {
        // The displacement map reaches as far as its one scalar argument, when it has one.
        border = layer_border = {0, 0};
        // Leaving the switch here, or failing the test below, keeps both borders at zero, whatever
        // the caller passed.
        if (closure.args.size() != 1) break;
        const CustomShader::Value& v = closure.args[0];
        if (v.kind() == CustomShader::float_value_type && v.count() == 1 &&
            !(v.flags() & CustomShader::Value::by_reference)) {
            const float reach = v.float_value();
            // A scalar argument of 12 gives a border of {12, 12}; the second layer's border stays
            // zero.
            border = {reach, reach};
        }
        break;
    }
    case CustomShader::Function::distance_gradient:
        // The distance gradient looks four output pixels around, whatever the transform.
        border = {4, 4};
        // fixed_borders makes draw skip the transform, which keeps the 4 at 4 under a scale of 2,
        // where it would otherwise be mapped.
        flags |= CustomEffect::alpha_only | CustomEffect::fixed_borders;
        break;
    default: break;
    }
}

Style* CustomEffectStyle::copy(Builder& builder) const {
    // Each style destroys the layer it holds, so the copy needs one of its own; sharing the
    // pointer would destroy the layer twice.
    Layer* copied = layer ? layer->copy(builder, 0) : nullptr;
    return builder.contents()->heap.emplace<CustomEffectStyle>(closure, copied, border, layer_border, effect_bounds,
                                                               flags);
}

void CustomEffectStyle::apply_transform(CachedTransform& transform, bool) {
    if (layer) layer->apply_transform(transform);
}

// Wraps the item in a group carrying the effect, then draws that group through the rest of the
// style chain.
void CustomEffectStyle::draw(Builder& builder, Layer& target, Item* item, uint32_t draw_flags) {
    const AffineTransform& space = style_space();
    Point2f mapped_border = border, mapped_layer_border = layer_border;
    if (!(flags & CustomEffect::fixed_borders)) {
        CustomEffect::transform_border(mapped_border, space);
        if (layer) CustomEffect::transform_border(mapped_layer_border, space);
    }
    Contents& contents = *builder.contents();
    // The style keeps its own layer and the effect gets a copy, so the style can be drawn again
    // and the two can end at different times.
    Layer* copied = layer ? layer->copy(builder, 0) : nullptr;
    auto* effect = contents.heap.emplace<GenericEffect<CustomEffect>>(closure, copied, mapped_border,
                                                                      mapped_layer_border, effect_bounds, flags);
    // Has to be set separately, as the constructor arguments carry only the mapped borders and not
    // the space they came from.
    effect->effect.transform = space;
    // The effect holds a closure and perhaps a layer, so its destructor has to be scheduled;
    // taking memory from the heap does not do that here.
    contents.destroy_later(effect);

    // An alpha-only effect lets the builder give a group without colour. Either request also
    // accepts a detached group, which is why both item classes are handled below.
    Item* group = builder.ensure_layer(item,
                                       (flags & CustomEffect::alpha_only)
                                           ? Builder::ensure_alpha_only | Builder::ensure_detached_ok
                                           : Builder::ensure_detached_ok,
                                       0);
    // Continues with the style before this one. Leaving this style on the group would make
    // builder.draw apply it again.
    group->styles = previous;
    // The style's clip is joined to the group, so it cuts the result of the shader and not the
    // pixels the shader reads.
    group->clip = builder.join_clip_lists(group->clip, clip);
    // The second layer is now hidden inside the effect, so its need for the background has to be
    // raised on the group itself.
    if (layer && (layer->flags & (Layer::needs_bg | Layer::needs_bg_below))) group->flags |= Item::reads_bg;
    if (group->item_class() == Item::layer_class) {
        static_cast<LayerItem*>(group)->effect = Layer::Effect::object(effect);
    } else if (group->item_class() == Item::detached_layer_class) {
        static_cast<DetachedLayerItem*>(group)->effect = Layer::Effect::object(effect);
    }
    builder.draw(group, target, draw_flags);
}

Rect CustomEffectStyle::bounds(const StyleList* enclosed, const Item& item, uint32_t draw_flags) const {
    Rect r = enclosed_bounds(enclosed, item, draw_flags);
    // An infinite rectangle cannot get larger, so growing it and adding the second layer are
    // skipped.
    if (!r.is_infinite()) {
        const AffineTransform& space = style_space();
        // Tracks the space r is in, starting at identity. With neither a border nor a second layer
        // r is never moved, which spares it a round trip through the transform.
        AffineTransform current = AffineTransform::identity();
        if (!is_zero(border)) {
            r.move(current, space);
            grow(r, border);
        }
        if (layer && !(flags & CustomEffect::layer_outside_dod)) {
            // The layer's bounds are brought into the style's space by the inverse, so that the
            // border and the union work on rectangles of one space.
            Rect second = layer->bounds() * inverse_or_same(space);
            grow(second, layer_border);
            r.move(current, space);
            r.Union(second);
        }
        // Goes back to the space the bounds started in, because clipped and the caller expect it
        // there.
        r.move_identity(current);
    }
    return clipped(r);
}

// Answers which input is needed for a wanted output. The rectangle and m change together: after
// the move, rect is expressed in the style's space.
void CustomEffectStyle::map_roi(Rect& rect, AffineTransform& m) const {
    if (rect.is_infinite()) return;
    if (layer && !(flags & CustomEffect::layer_outside_dod)) {
        // With a second layer that counts towards the bounds no tighter region is worked out, so
        // everything is asked for.
        rect = Rect::infinite();
    } else if (!is_zero(border)) {
        rect.move(m, style_space());
        grow(rect, border);
    }
}

Mixable CustomEffectStyle::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return Mixable::none;
    const auto& o = static_cast<const CustomEffectStyle&>(*other);
    // Flags such as the type or alpha_only have no value in between, so any difference rules out
    // mixing; the closures decide the rest.
    if (o.flags != flags) return Mixable::none;
    return closure.can_mix(o.closure);
}

// Needs a non-null other of this same class, as can_mix checks the pointer and mix does not.
Style* CustomEffectStyle::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    const auto& o = static_cast<const CustomEffectStyle&>(*other);
    const float t = state.progress;
    // The second layers are mixed only when both sides have one; otherwise the result carries
    // none.
    Layer* mixed_layer = layer && o.layer ? layer->mix(state, *o.layer, ct) : nullptr;
    auto* made =
        ct.builder().contents()->heap.emplace<CustomEffectStyle>(closure, mixed_layer, lerp(border, o.border, t),
                                                                 lerp(layer_border, o.layer_border, t),
                                                                 QX::mix(effect_bounds, o.effect_bounds, t), flags);
    // The new style starts with this side's closure and is moved towards the other's in place, so
    // neither source changes.
    made->closure.mix(o.closure, t);
    return made;
}

void CustomEffectStyle::print(SexpString& sexp, uint32_t print_flags) const {
    if (closure.function) sexp.printf(false, "(shader %s)", closure.function->name().c_str());
    if (!effect_bounds.is_empty())
        sexp.printf(false, "(bounds %g %g %g %g)", double(effect_bounds.origin.x), double(effect_bounds.origin.y),
                    double(effect_bounds.size.x), double(effect_bounds.size.y));
    sexp.printf(false, "(type %s)", (flags & CustomEffect::type_mask) == CustomEffect::warp_type ? "warp" : "layer");
    if (layer && !(print_flags & Item::print_without_layers)) layer->print(sexp, print_flags);
    print_base(sexp, print_flags);
}

void CustomEffectStyle::encoder_fails(ProtobufEncoder& encoder) { encoder.set_error(); }

// Visits the two parts that encode later writes through the archive: the closure and the second
// layer.
void CustomEffectStyle::prepare_encode(Encoder& encoder, const std::function<void(const Layer&)>& prepare_layer) const {
    closure.prepare_encode(encoder);
    if (layer) prepare_layer(*layer);
}

void CustomEffectStyle::encode(Encoder& encoder, const std::function<void(const Layer&)>& write_layer) const {
    encoder.message_field(7, [&] {
        encoder.message_field(CustomEffect::archive_field, [&] {
            encoder.message_field(1, [&] { closure.encode(encoder); });
            write_pair(encoder, 2, border);
            // The type is written even when it is zero, unlike the flags, which appear only when
            // set.
            encoder.key(3, wire_varint);
            encoder.encode_varint(flags & CustomEffect::type_mask);
            if (flags & CustomEffect::dither) write_flag(encoder, 4);
            if (!effect_bounds.is_empty())
                encoder.float4_field(5, {effect_bounds.origin.x, effect_bounds.origin.y, effect_bounds.size.x,
                                         effect_bounds.size.y});
            if (flags & CustomEffect::alpha_only) write_flag(encoder, 6);
            if (layer) {
                encoder.message_field(7, [&] { write_layer(*layer); });
                // Written only along with a layer, since without one this border has nothing to
                // grow.
                write_pair(encoder, 8, layer_border);
            }
        });
    });
}

// Fields may come in any order, and those that are absent leave their members alone, so the style
// should be freshly default-made.
void CustomEffectStyle::decode(Decoder& decoder, const std::function<Layer*()>& read_layer) {
    const auto set = [&](uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; };
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: decoder.message_field(field, [&] { closure.decode(decoder); }); break;
        case 2: border = read_pair(decoder, field); break;
        case 3: {
            const uint64_t type = decoder.uint_field(field);
            // The old type is cleared first. A value above warp_type then leaves the type bits at
            // zero instead of spilling into the other flags.
            flags &= ~uint32_t(CustomEffect::type_mask);
            if (type <= CustomEffect::warp_type) flags |= uint32_t(type);
            break;
        }
        case 4: set(CustomEffect::dither, decoder.bool_field(field)); break;
        case 5: {
            const float4 b = decoder.float4_field(field);
            effect_bounds = Rect(b.x, b.y, b.z, b.w);
            break;
        }
        case 6: set(CustomEffect::alpha_only, decoder.bool_field(field)); break;
        case 7: CustomEffect::decode_layer_field(decoder, field, layer, read_layer); break;
        case 8: layer_border = read_pair(decoder, field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

// The style takes over the layer: its destructor ends it, so the caller must not destroy it or
// give it to a second style.
void State::add_custom_effect(Builder& builder, const CustomShader::Closure& closure, Layer* layer, Point2f border,
                              Point2f layer_border, const Rect& bounds, uint32_t flags) {
    add_style(builder,
              builder.contents()->heap.emplace<CustomEffectStyle>(closure, layer, border, layer_border, bounds, flags));
}

} // namespace QX::DisplayList
