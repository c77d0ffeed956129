/*
 * Applies rotations, scales, translations, affine maps and projections to display-list items as
 * styles. A small function struct holds the numbers, fades them towards another set or towards no
 * effect, and writes them out; GeometryMatrixStyle wraps one such struct and supplies drawing,
 * bounds, mixing and encoding around it. Drawing takes the style off the item, then either moves
 * the item itself (affine maps) or hands the matrix to a layer's effect (projections). Drawing and
 * bounds both conjugate the matrix with the style's own space first, so they agree on where the
 * item lands.
 */
#include "styles/GeometryStyles.h"

#include "base/BlendMode.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "interpolation/Interpolator.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace QX::GeometryStyle {

namespace {

float lerp(float a, float b, float t) { return a + (b - a) * t; }
Point2f lerp(Point2f a, Point2f b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

Point2f read_pair(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    const float2 v = decoder.float2_field(field);
    return {v.x, v.y};
}

} // namespace

// The translation part is the anchor minus the rotated anchor, which keeps the anchor in place.
// For a quarter turn (c = 0, s = 1) about (10, 0) it is (10, -10): the point (10, 0) turns to (0,
// 10) and is brought back to (10, 0).
AffineTransform Rotation::matrix() const {
    const double c = std::cos(angle), s = std::sin(angle);
    return AffineTransform{c, s, -s, c, anchor.x - c * anchor.x + s * anchor.y, anchor.y - s * anchor.x - c * anchor.y};
}

// Without another rotation the angle shrinks to 0 and the anchor stays put, so the item unwinds
// about a fixed point: an angle of 2 at t = 0.25 becomes 1.5. With one, angles are mixed as plain
// numbers, so two angles a full turn apart spin through that turn instead of counting as equal.
void Rotation::mix(const Rotation* other, float t) {
    if (!other) {
        angle *= 1 - t;
        return;
    }
    angle += (other->angle - angle) * t;
    anchor = lerp(anchor, other->anchor, t);
}

void Rotation::encode(ProtobufEncoder& encoder) const {
    // A zero angle is left out. decode resets nothing, so an absent field leaves the angle its
    // object already had.
    if (angle != 0) {
        encoder.key(1, wire_fixed64);
        // The angle is a double and goes out as the raw bits of a fixed64; memcpy takes those bits
        // without a numeric conversion.
        uint64_t bits;
        std::memcpy(&bits, &angle, sizeof bits);
        encoder.encode_fixed64(bits);
    }
    encoder.float2_field(2, float2{anchor.x, anchor.y});
}

// Fields may come in any order and a repeated one overwrites the earlier value. Unknown numbers
// have to be skipped so that the loop reaches the next key.
void Rotation::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: angle = decoder.double_field(field); break;
        case 2: anchor = read_pair(decoder, field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void Rotation::print(SexpString& sexp) const {
    sexp.push("rotation");
    sexp.printf(false, "(angle %g)", angle);
    sexp.printf(false, "(anchor %g %g)", double(anchor.x), double(anchor.y));
    sexp.pop();
}

// As in a rotation, the translation undoes what the scale does to the anchor: factor 2 with anchor
// 10 gives -10, so 10 goes to 20 and back to 10. The casts keep these products in double.
AffineTransform Scale::matrix() const {
    return AffineTransform{
        scale.x, 0, 0, scale.y, anchor.x - double(scale.x) * anchor.x, anchor.y - double(scale.y) * anchor.y};
}

// No effect is a factor of 1, not 0: without another scale, a factor of 3 at t = 0.5 becomes 2.
// The anchor is kept in that case.
void Scale::mix(const Scale* other, float t) {
    if (!other) {
        scale = lerp(scale, Point2f{1, 1}, t);
        return;
    }
    scale = lerp(scale, other->scale, t);
    anchor = lerp(anchor, other->anchor, t);
}

void Scale::encode(ProtobufEncoder& encoder) const {
    encoder.float2_field(1, float2{scale.x, scale.y});
    encoder.float2_field(2, float2{anchor.x, anchor.y});
}

void Scale::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: scale = read_pair(decoder, field); break;
        case 2: anchor = read_pair(decoder, field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void Scale::print(SexpString& sexp) const {
    sexp.push("scale");
    sexp.printf(false, "(scale %g %g)", double(scale.x), double(scale.y));
    sexp.printf(false, "(anchor %g %g)", double(anchor.x), double(anchor.y));
    sexp.pop();
}

// A missing translation counts as a zero offset, so the item slides back to its own place.
void Translation::mix(const Translation* other, float t) {
    offset = lerp(offset, other ? other->offset : Point2f{}, t);
}

void Translation::encode(ProtobufEncoder& encoder) const { encoder.float2_field(1, float2{offset.x, offset.y}); }

void Translation::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        if (ProtobufDecoder::field_number(field) == 1) {
            offset = read_pair(decoder, field);
        } else {
            decoder.skip_field(field);
        }
    }
}

void Translation::print(SexpString& sexp) const {
    sexp.printf(false, "(translation %g %g)", double(offset.x), double(offset.y));
}

// A missing transform counts as the identity. can_mix has to accept the pair first, as two
// transforms may not be mixable.
void Affine::mix(const Affine* other, float t) {
    transform = QX::mix(transform, other ? other->transform : AffineTransform::identity(), t);
}

void Affine::print(SexpString& sexp) const {
    const AffineTransform& m = transform;
    sexp.printf(false, "(affine %g %g %g %g %g %g)", m.a, m.b, m.c, m.d, m.tx, m.ty);
}

void Projection::print(SexpString& sexp) const {
    const float* m = projection.m;
    sexp.printf(false, "(projection %g %g %g; %g %g %g; %g %g %g)", double(m[0]), double(m[1]), double(m[2]),
                double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]), double(m[8]));
}

} // namespace QX::GeometryStyle

namespace QX::DisplayList {

namespace {

// Points are row vectors here: the translation sits in the last row, and the last column 0, 0, 1
// leaves the homogeneous coordinate as it was. The double entries are narrowed to float.
ProjectionMatrix as_projection(const AffineTransform& t) {
    return ProjectionMatrix{{float(t.a), float(t.b), 0, float(t.c), float(t.d), 0, float(t.tx), float(t.ty), 1}};
}

// Asks whether T has a member called projective, not what its value is: declaring one, even as
// false, selects the projection path in draw and bounds.
template <typename T>
constexpr bool is_projective() {
    return requires { T::projective; };
}

} // namespace

// Expresses p, given in the space c maps from, in the space c maps to: a point goes back through
// c, through p, then forward through c. With c doubling and p moving by 10, x becomes x / 2, then
// x / 2 + 10, then x + 20.
ProjectionMatrix conjugated(const ProjectionMatrix& p, const AffineTransform& c) {
    AffineTransform inverse = c;
    if (!inverse.invert()) inverse = c;
    return as_projection(inverse) * p * as_projection(c);
}

// Draws an item under a projection. A projection that is really affine takes the cheaper way of
// moving the item, provided its blend mode may discard alpha; the others go through a layer that
// carries the matrix as its effect.
void projection_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const ProjectionMatrix& p,
                           const AffineTransform& c, const ClipNode* clip) {
    if (may_discard_alpha(item->blend_mode()) && p.is_affine()) {
        // The matrix is passed as it came, since affine_style_draw conjugates it itself; doing it
        // here too would apply c twice.
        affine_style_draw(builder, layer, item, flags, p.affine(), c, clip);
        return;
    }
    const ProjectionMatrix q = conjugated(p, c);
    // From here on group stands in for the item: the effect, the clip and the draw call all go to
    // it.
    Item* group = builder.ensure_layer(item, 0x10a, 0);
    Layer::Effect* effect = nullptr;
    if (group->item_class() == Item::layer_class) {
        effect = &static_cast<LayerItem*>(group)->effect;
    } else if (group->item_class() == Item::detached_layer_class) {
        effect = &static_cast<DetachedLayerItem*>(group)->effect;
    }
    // The product is computed before the assignment replaces the effect, so the matrix that before
    // points to is still there when it is read.
    if (effect) {
        // Two projections in a row are one: the one the layer had, then this one.
        const ProjectionMatrix* before = effect->matrix();
        *effect = Layer::Effect::projection(builder.contents()->heap, before ? *before * q : q);
    }
    group->clip = builder.join_clip_lists(group->clip, clip);
    builder.draw(group, layer, flags);
}

// The affine counterpart of the projection overload, with the same order of factors, so both
// drawing paths place an item alike.
AffineTransform conjugated(const AffineTransform& m, const AffineTransform& c) {
    AffineTransform inverse = c;
    if (!inverse.invert()) inverse = c;
    return inverse * m * c;
}

// Draws an item under an affine map by transforming its contents, without a layer. The item is
// changed in place.
void affine_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const AffineTransform& m,
                       const AffineTransform& c, const ClipNode* clip) {
    const AffineTransform t = conjugated(m, c);
    // The identity would move nothing, so the cached transform and the walk over the item are
    // saved.
    if (!t.is_identity()) {
        // The styles still to come are not moved: they apply to the moved item.
        Style* rest = item->styles;
        // The styles are hidden from apply_transform and put back right after it. Left in place,
        // they would be exposed to the move; not restored, they would be missing from the draw
        // below.
        item->styles = nullptr;
        CachedTransform moved(builder, t, nullptr);
        item->apply_transform(moved, false);
        item->styles = rest;
    }
    // The clip is joined after the move, so the style's matrix does not carry it along.
    item->clip = builder.join_clip_lists(item->clip, clip);
    builder.draw(item, layer, flags);
}

// Passes on the function alone; the new style lives in the heap of the builder's contents and is
// not freed one by one here.
template <typename T>
Style* GeometryMatrixStyle<T>::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<GeometryMatrixStyle>(function);
}

template <typename T>
void GeometryMatrixStyle<T>::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    // Taking this style off first lets the draw below go on with the one before it; otherwise the
    // same style would be met again.
    item->styles = previous;
    if constexpr (is_projective<T>()) {
        projection_style_draw(builder, layer, item, flags, function.projection, style_space(), clip);
    } else {
        affine_style_draw(builder, layer, item, flags, function.matrix(), style_space(), clip);
    }
}

// Starts from what the enclosed styles cover, maps that with the matrix draw uses, and applies the
// clip last, in the same order as drawing.
template <typename T>
Rect GeometryMatrixStyle<T>::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    Rect r = enclosed_bounds(enclosed, item, flags);
    if constexpr (is_projective<T>()) {
        // An infinite rectangle is left alone: transforming it has no useful result.
        if (!r.is_infinite()) r = r * conjugated(function.projection, style_space());
    } else {
        if (!r.is_infinite()) r = r * conjugated(function.matrix(), style_space());
    }
    return clipped(r);
}

// The caller must pass a style of the same type, as the cast is unchecked. Equal functions need no
// mixing; affine transforms may refuse a pair, while the other kinds accept any two values.
template <typename T>
Mixable GeometryMatrixStyle<T>::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return T::can_mix_alone();
    const T& o = static_cast<const GeometryMatrixStyle*>(other)->function;
    if (function == o) return Mixable::equal;
    if constexpr (std::is_same_v<T, GeometryStyle::Affine>)
        return QX::can_mix(function.transform, o.transform) != Mixable::none ? Mixable::mixable : Mixable::none;
    return Mixable::mixable;
}

// Works on a fresh copy, so both ends of the animation stay as they were. A null other reaches the
// function's own mix, which then heads for no effect.
template <typename T>
Style* GeometryMatrixStyle<T>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = ct.builder().contents()->heap.emplace<GeometryMatrixStyle>(function);
    made->function.mix(other ? &static_cast<const GeometryMatrixStyle*>(other)->function : nullptr, state.progress);
    return made;
}

// Writes two nested messages: field 13 for a geometry style, and inside it one whose number is
// T::kind, which tells a reader the kind. The two ends close them from the inside out.
template <typename T>
void GeometryMatrixStyle<T>::encode(ProtobufEncoder& encoder) const {
    encoder.key(13, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(T::kind, wire_length_delimited);
    encoder.begin_length_delimited();
    function.encode(encoder);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

template <typename T>
void GeometryMatrixStyle<T>::print(SexpString& sexp, uint32_t print_flags) const {
    sexp.push("geometry");
    function.print(sexp);
    print_base(sexp, print_flags);
    sexp.pop();
}

// The template's members are defined in this source, so other sources can link only against the
// kinds instantiated here; a new kind needs its own line.
template class GeometryMatrixStyle<GeometryStyle::Rotation>;
template class GeometryMatrixStyle<GeometryStyle::Scale>;
template class GeometryMatrixStyle<GeometryStyle::Translation>;
template class GeometryMatrixStyle<GeometryStyle::Affine>;
template class GeometryMatrixStyle<GeometryStyle::Projection>;

// Uses a nesting of its own, field 7 holding field 1, so a reader tells it apart from the geometry
// styles under field 13.
void ProjectionStyle::encode(ProtobufEncoder& encoder) const {
    encoder.key(7, wire_length_delimited);
    encoder.begin_length_delimited();
    encoder.key(1, wire_length_delimited);
    encoder.begin_length_delimited();
    function.encode(encoder);
    encoder.end_length_delimited();
    encoder.end_length_delimited();
}

} // namespace QX::DisplayList
