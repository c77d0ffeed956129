/*
 * Moves or projects drawn items by matrices derived from a few parameters. Each function struct
 * supplies its matrix, mixes its parameters and reads and writes them, and GeometryMatrixStyle
 * wraps one such struct as a style. Drawing goes through affine_style_draw() or
 * projection_style_draw(), depending on whether the struct declares `projective`; both conjugate
 * the matrix from style space to device space, join the clip and pass the item on to the builder.
 * bounds() maps a rect forwards through the same matrix and map_roi() maps one backwards. Matrices
 * act on row vectors, so the left factor of a product applies first.
 */
#include "displaylist/styles/GeometryStyles.h"

#include "base/BlendMode.h"
#include "base/SexpString.h"
#include "displaylist/Builder.h"
#include "displaylist/CachedTransform.h"
#include "displaylist/Item.h"
#include "displaylist/LayerItem.h"
#include "displaylist/interpolation/Interpolator.h"

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace QX::GeometryStyle {

namespace {

// Does not clamp: a t outside 0 to 1 extrapolates, so lerp(10, 20, 1.5) gives 25.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
Point2f lerp(Point2f a, Point2f b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

// Copies the bit pattern with memcpy, since reading a double through an integer pointer would be
// undefined behaviour.
void encode_double(ProtobufEncoder& encoder, uint32_t field, double value) {
    encoder.key(field, wire_fixed64);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    encoder.encode_fixed64(bits);
}

Point2f read_pair(ProtobufDecoder& decoder, ProtobufDecoder::Field field) {
    const float2 v = decoder.float2_field(field);
    return {v.x, v.y};
}

} // namespace

// The translation part is chosen so that the anchor maps to itself. For a quarter turn about (10,
// 0), c is 0 and s is 1, which gives the translation (10, -10): the anchor stays put and (20, 0)
// goes to (10, 10).
AffineTransform Rotation::matrix() const {
    const double c = std::cos(angle), s = std::sin(angle);
    return AffineTransform{c, s, -s, c, anchor.x - c * anchor.x + s * anchor.y, anchor.y - s * anchor.x - c * anchor.y};
}

// With no peer the rotation unwinds to angle 0 about its own anchor. With one, the angles mix as
// plain numbers and not by the shortest arc, so going from 0 to 2π makes a full turn.
void Rotation::mix(const Rotation* other, float t) {
    if (!other) {
        angle *= 1 - t;
        return;
    }
    angle += (other->angle - angle) * t;
    anchor = lerp(anchor, other->anchor, t);
}

void Rotation::encode(ProtobufEncoder& encoder) const {
    // Angle 0 is left out because it is what a new Rotation starts with.
    if (angle != 0) encode_double(encoder, 1, angle);
    encoder.float2_field(2, float2{anchor.x, anchor.y});
}

// A field absent from the message leaves its member as it was, so decode into a new object to get
// the defaults. Unknown fields must be skipped to keep the decoder in step with the message.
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

// Keeps the anchor fixed, as the rotation does: scaling by 2 about x = 10 gives a translation of
// -10, so 10 stays at 10 and 15 goes to 20.
AffineTransform Scale::matrix() const {
    return AffineTransform{
        scale.x, 0, 0, scale.y, anchor.x - double(scale.x) * anchor.x, anchor.y - double(scale.y) * anchor.y};
}

void Scale::mix(const Scale* other, float t) {
    if (!other) {
        // The neutral scale is 1 and not 0: a scale of 3 fading out is 2 at half progress.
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

// No peer counts as a zero offset, so an offset of 10 is 7.5 at a quarter of the way.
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

void Affine::mix(const Affine* other, float t) {
    // The qualified name is needed, since a plain `mix` here would find this member function. No
    // peer means mixing towards the identity.
    transform = QX::mix(transform, other ? other->transform : AffineTransform::identity(), t);
}

void Affine::print(SexpString& sexp) const {
    const AffineTransform& m = transform;
    sexp.printf(false, "(affine %g %g %g %g %g %g)", m.a, m.b, m.c, m.d, m.tx, m.ty);
}

namespace {

// 4 x 4 matrices over row vectors (x, y, z, w), in doubles.
using Matrix4 = std::array<std::array<double, 4>, 4>;

Matrix4 identity4() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1;
    return m;
}

// With row vectors, a * b applies a first and then b.
Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// The offsets sit in the last row, where a row vector's w of 1 picks them up.
Matrix4 translation4(double x, double y, double z) {
    Matrix4 m = identity4();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// A right-handed turn about the axis: about (0, 0, 1) it carries (1, 0, 0) toward
// (0, 1, 0), as the 2-D rotation does. An axis of no length turns nothing.
Matrix4 rotation4(double angle, float3 axis) {
    // The axis is normalised here, so callers may pass one of any length, including the
    // unnormalised result of mixing two axes.
    const double length = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    // Written as a negation so that a NaN length also ends up with the identity.
    if (!(length > 0)) return identity4();
    const double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Rows are the images of the unit vectors (the column form's transpose).
    Matrix4 m = identity4();
    m[0] = {c + x * x * k, y * x * k + z * s, z * x * k - y * s, 0};
    m[1] = {x * y * k - z * s, c + y * y * k, z * y * k + x * s, 0};
    m[2] = {x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0};
    return m;
}

float3 lerp(float3 a, float3 b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)}; }

} // namespace

ProjectionMatrix Rotation3D::projection_matrix() const {
    // A viewer at no distance sees nothing sensible; perspective 0 means none.
    Matrix4 perspective_matrix = identity4();
    // This entry makes w = 1 - z / perspective for a point with w = 1. With a perspective of 500,
    // a point turned to z = 250 gets w = 0.5, and the divide by w doubles its x and y.
    if (perspective != 0) perspective_matrix[2][3] = -1.0 / double(perspective);
    // Read from left to right: move the anchor to the origin, turn, move back, then apply the
    // perspective. The perspective has to follow the turn, because the plane has no depth before
    // it.
    const Matrix4 m = translation4(-anchor.x, -anchor.y, -anchor.z) * rotation4(angle, axis) *
                      translation4(anchor.x, anchor.y, anchor.z) * perspective_matrix;
    // Points of the plane have z = 0 and what becomes of z is not needed: rows and
    // columns x, y and w remain.
    constexpr int keep[3] = {0, 1, 3};
    // Entries are stored row by row, so the x translation m[3][0] lands in result.m[6], the place
    // as_projection() also uses.
    ProjectionMatrix result;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) result.m[i * 3 + j] = float(m[keep[i]][keep[j]]);
    // A NaN width, the default, means no mirroring. Otherwise the flip x -> flip_width - x is
    // applied before and after the turn. It is its own inverse: with a width of 100, 30 goes to 70
    // and back to 30. A turn in the plane therefore comes out in the opposite direction.
    if (std::isfinite(flip_width)) {
        const ProjectionMatrix flip{{-1, 0, 0, 0, 1, 0, flip_width, 0, 1}};
        result = flip * result * flip;
    }
    return result;
}

// Without a peer, fading the angle is enough: at angle 0 points of the plane keep z = 0, so
// neither the perspective nor the flip has any effect on them.
void Rotation3D::mix(const Rotation3D* other, float t) {
    if (!other) {
        angle *= 1 - t;
        return;
    }
    angle += (other->angle - angle) * t;
    axis = lerp(axis, other->axis, t);
    anchor = lerp(anchor, other->anchor, t);
    perspective = lerp(perspective, other->perspective, t);
    // Tests only this side's width, relying on can_mix_other() to refuse a pair in which just one
    // width is finite.
    if (std::isfinite(flip_width)) flip_width = lerp(flip_width, other->flip_width, t);
}

void Rotation3D::encode(ProtobufEncoder& encoder) const {
    // Angle and perspective are left out at 0, the value a new Rotation3D gives them.
    if (angle != 0) encode_double(encoder, 1, angle);
    encoder.float3_field(2, axis);
    encoder.float3_field(3, anchor);
    if (perspective != 0) encoder.float_field(4, perspective);
    if (flip_width != 0) encoder.float_field(5, flip_width);
}

void Rotation3D::decode(ProtobufDecoder& decoder) {
    while (const ProtobufDecoder::Field field = decoder.next_field()) {
        switch (ProtobufDecoder::field_number(field)) {
        case 1: angle = decoder.double_field(field); break;
        case 2: axis = decoder.float3_field(field); break;
        case 3: anchor = decoder.float3_field(field); break;
        case 4: perspective = decoder.float_field(field); break;
        case 5: flip_width = decoder.float_field(field); break;
        default: decoder.skip_field(field); break;
        }
    }
}

void Rotation3D::print(SexpString& sexp) const {
    sexp.push("rotation3d");
    sexp.printf(false, "(angle %g)", angle);
    sexp.printf(false, "(axis %g %g %g)", double(axis.x), double(axis.y), double(axis.z));
    sexp.printf(false, "(anchor %g %g %g)", double(anchor.x), double(anchor.y), double(anchor.z));
    sexp.printf(false, "(perspective %g)", double(perspective));
    if (std::isfinite(flip_width)) sexp.printf(false, "(flip-width %g)", double(flip_width));
    sexp.pop();
}

void Projection::print(SexpString& sexp) const {
    // Printed row by row, so the last group holds the translation when the matrix is affine.
    const float* m = projection.m;
    sexp.printf(false, "(projection %g %g %g; %g %g %g; %g %g %g)", double(m[0]), double(m[1]), double(m[2]),
                double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]), double(m[8]));
}

} // namespace QX::GeometryStyle

namespace QX::DisplayList {

namespace {

// The third column is (0, 0, 1), which leaves w at 1. The entries narrow from double to float.
ProjectionMatrix as_projection(const AffineTransform& t) {
    return ProjectionMatrix{{float(t.a), float(t.b), 0, float(t.c), float(t.d), 0, float(t.tx), float(t.ty), 1}};
}

// Tests only that T has a member named `projective`, not its value; declaring it false would still
// select the projective path.
template <typename T>
constexpr bool is_projective() {
    return requires { T::projective; };
}

} // namespace

// Takes device space to style space, applies p there and returns to device space. A c without an
// inverse stands in for the inverse itself.
ProjectionMatrix conjugated(const ProjectionMatrix& p, const AffineTransform& c) {
    AffineTransform inverse = c;
    if (!inverse.invert()) inverse = c;
    return as_projection(inverse) * p * as_projection(c);
}

void projection_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const ProjectionMatrix& p,
                           const AffineTransform& c, const ClipNode* clip) {
    // Both conditions are needed to move the item in place and do without a layer. Testing p
    // before conjugation is enough, since affine maps on either side keep an affine matrix affine.
    if (may_discard_alpha(item->blend_mode()) && p.is_affine()) {
        affine_style_draw(builder, layer, item, flags, p.affine(), c, clip);
        return;
    }
    const ProjectionMatrix q = conjugated(p, c);
    Item* group = builder.ensure_layer(
        item, Builder::ensure_projection_ok | Builder::ensure_alpha_only_ok | Builder::ensure_detached_ok, 0);
    // Stays null if the group is neither kind of layer; the group is then drawn with the clip
    // added but no projection set.
    Layer::Effect* effect = nullptr;
    if (group->item_class() == Item::layer_class) {
        effect = &static_cast<LayerItem*>(group)->effect;
    } else if (group->item_class() == Item::detached_layer_class) {
        effect = &static_cast<DetachedLayerItem*>(group)->effect;
    }
    // The product is worked out before the assignment replaces the effect that `before` was read
    // from.
    if (effect) {
        // Two projections in a row are one: the one the layer had, then this one.
        const ProjectionMatrix* before = effect->matrix();
        *effect = Layer::Effect::projection(builder.contents()->heap, before ? *before * q : q);
    }
    group->clip = builder.join_clip_lists(group->clip, clip);
    builder.draw(group, layer, flags);
}

// With c scaling by 2 and m moving by 10, device x = 40 becomes 20 in style space, then 30, then
// 60 on the device: a move of 10 style units is 20 device units.
AffineTransform conjugated(const AffineTransform& m, const AffineTransform& c) {
    AffineTransform inverse = c;
    if (!inverse.invert()) inverse = c;
    return inverse * m * c;
}

void affine_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const AffineTransform& m,
                       const AffineTransform& c, const ClipNode* clip) {
    const AffineTransform t = conjugated(m, c);
    // An identity matrix skips the move, but the clip is still joined and the item still drawn.
    if (!t.is_identity()) {
        // The styles still to come are not moved: they apply to the moved item.
        Style* rest = item->styles;
        // Taken off so that apply_transform() cannot reach these styles, and put back before the
        // draw, which still has to run them.
        item->styles = nullptr;
        CachedTransform moved(builder, t, nullptr);
        item->apply_transform(moved, false);
        item->styles = rest;
    }
    // Joined after the move, so that the style's own clip is not moved along with the item.
    item->clip = builder.join_clip_lists(item->clip, clip);
    builder.draw(item, layer, flags);
}

// For a move by 10 with c the identity, a rect from 0 to 100 keeps its numbers while its transform
// shifts by -10: the part of the item needed is -10 to 90. An infinite rect needs no mapping and
// leaves the transform alone.
void affine_style_roi(Rect& rect, AffineTransform& transform, const AffineTransform& m, const AffineTransform& c) {
    if (rect.is_infinite()) return;
    const AffineTransform moved = conjugated(m, c);
    AffineTransform back = moved;
    if (!back.invert()) back = moved;
    transform = transform * back;
}

void projection_style_roi(Rect& rect, AffineTransform& transform, const ProjectionMatrix& p, const AffineTransform& c) {
    if (rect.is_infinite()) return;
    // Once the rect is in style space, p applies as it stands, with no conjugation. If it cannot
    // be mapped back, the infinite rect asks for everything instead of cutting off something
    // needed.
    rect.move(transform, c);
    if (!unapply(rect, p)) rect = Rect::infinite();
}

// Makes the plain geometry form, also for a ProjectionStyle. Only the function is passed on; the
// clip and links of this style are not set here.
template <typename T>
Style* GeometryMatrixStyle<T>::copy(Builder& builder) const {
    return builder.contents()->heap.emplace<GeometryMatrixStyle>(function);
}

template <typename T>
void GeometryMatrixStyle<T>::draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) {
    // Set first, because both draw functions end by handing the item to the builder, which must go
    // on with the older styles and not with this one again.
    item->styles = previous;
    if constexpr (is_projective<T>()) {
        projection_style_draw(builder, layer, item, flags, function.projection_matrix(), style_space(), clip);
    } else {
        affine_style_draw(builder, layer, item, flags, function.matrix(), style_space(), clip);
    }
}

template <typename T>
Rect GeometryMatrixStyle<T>::bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const {
    // These bounds are in device space, hence the conjugated matrix. The clip comes last because
    // it applies to the moved result, matching the order used in drawing.
    Rect r = enclosed_bounds(enclosed, item, flags);
    if constexpr (is_projective<T>()) {
        if (!r.is_infinite()) r = r * conjugated(function.projection_matrix(), style_space());
    } else {
        if (!r.is_infinite()) r = r * conjugated(function.matrix(), style_space());
    }
    return clipped(r);
}

template <typename T>
void GeometryMatrixStyle<T>::map_roi(Rect& rect, AffineTransform& m) const {
    if constexpr (is_projective<T>()) {
        projection_style_roi(rect, m, function.projection_matrix(), style_space());
    } else {
        affine_style_roi(rect, m, function.matrix(), style_space());
    }
}

template <typename T>
Mixable GeometryMatrixStyle<T>::can_mix(const Interpolator::Contents&, const Style* other) const {
    if (!other) return T::can_mix_alone();
    // The cast is unchecked, so `other` must wrap the same T.
    const T& o = static_cast<const GeometryMatrixStyle*>(other)->function;
    // An unflipped Rotation3D never passes this test, even against itself, as its NaN width equals
    // nothing; it goes on to can_mix_other() and is reported as mixable.
    if (function == o) return Mixable::equal;
    if constexpr (std::is_same_v<T, GeometryStyle::Affine>)
        return QX::can_mix(function.transform, o.transform) != Mixable::none ? Mixable::mixable : Mixable::none;
    if constexpr (std::is_same_v<T, GeometryStyle::Rotation3D>) return function.can_mix_other(o);
    return Mixable::mixable;
}

// Mixes the parameters in a new style and leaves both inputs untouched. The cached transform
// serves only to reach the builder.
template <typename T>
Style* GeometryMatrixStyle<T>::mix(const Interpolator::State& state, const Style* other, CachedTransform& ct) const {
    auto* made = ct.builder().contents()->heap.emplace<GeometryMatrixStyle>(function);
    made->function.mix(other ? &static_cast<const GeometryMatrixStyle*>(other)->function : nullptr, state.progress);
    return made;
}

template <typename T>
void GeometryMatrixStyle<T>::encode(ProtobufEncoder& encoder) const {
    encoder.key(13, wire_length_delimited);
    encoder.begin_length_delimited();
    // T::kind is both this field number and part of type_id(): Rotation3D, with kind 3, is written
    // as field 3 and has the type id (3 << 12) | 6 = 12294. Changing a kind changes the archive
    // format as well.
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

// The member bodies are defined in this source, so each type the header declares as an extern
// template must be instantiated here, or its users will not link.
template class GeometryMatrixStyle<GeometryStyle::Rotation>;
template class GeometryMatrixStyle<GeometryStyle::Scale>;
template class GeometryMatrixStyle<GeometryStyle::Rotation3D>;
template class GeometryMatrixStyle<GeometryStyle::Translation>;
template class GeometryMatrixStyle<GeometryStyle::Affine>;
template class GeometryMatrixStyle<GeometryStyle::Projection>;

// Writes the matrix under fields 7 and 1, where the base class uses 13 and 6. Since copy() and
// mix() return the base form, the same projection is archived the other way once it has been
// copied or mixed.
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
