#pragma once

// Styles that move what is drawn through them: a rotation or a scale about an anchor, a
// translation, an affine transform, a rotation in 3-D seen in perspective or a projective
// matrix, given in the style's space. They interpolate their
// parameters, so animated transforms mix angles and offsets rather than matrices.

#include "base/ProtobufDecoder.h"
#include "displaylist/Style.h"

#include <cmath>

namespace QX::GeometryStyle {

struct Rotation {
    static constexpr uint32_t kind = 1;
    double angle = 0; // radians
    Point2f anchor;

    AffineTransform matrix() const;
    bool is_identity() const { return matrix().is_identity(); }
    bool operator==(const Rotation&) const = default;
    static Mixable can_mix_alone() { return Mixable::mixable; }
    void mix(const Rotation* other, float t);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp) const;
};

struct Scale {
    static constexpr uint32_t kind = 2;
    Point2f scale{1, 1};
    Point2f anchor;

    AffineTransform matrix() const;
    bool is_identity() const { return matrix().is_identity(); }
    bool operator==(const Scale&) const = default;
    static Mixable can_mix_alone() { return Mixable::mixable; }
    void mix(const Scale* other, float t);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp) const;
};

struct Translation {
    static constexpr uint32_t kind = 4;
    Point2f offset;

    AffineTransform matrix() const { return AffineTransform{1, 0, 0, 1, offset.x, offset.y}; }
    bool is_identity() const { return matrix().is_identity(); }
    bool operator==(const Translation&) const = default;
    static Mixable can_mix_alone() { return Mixable::mixable; }
    void mix(const Translation* other, float t);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp) const;
};

struct Affine {
    static constexpr uint32_t kind = 5;
    AffineTransform transform;

    AffineTransform matrix() const { return transform; }
    bool is_identity() const { return matrix().is_identity(); }
    bool operator==(const Affine&) const = default;
    static Mixable can_mix_alone() { return Mixable::mixable; }
    void mix(const Affine* other, float t);
    void encode(ProtobufEncoder& encoder) const { transform.encode(encoder); }
    void decode(ProtobufDecoder& decoder) { transform.decode(decoder); }
    void print(SexpString& sexp) const;
};

// A turn about an axis through the anchor in 3-D, seen through a perspective whose viewer
// stands `perspective` units in front of the plane (0: no perspective), and mirrored
// across x = flip_width / 2 when the flip width is finite.
struct Rotation3D {
    static constexpr uint32_t kind = 3;
    static constexpr bool projective = true;
    double angle = 0; // radians
    float3 axis{0, 0, 1};
    float3 anchor;
    float perspective = 0;
    float flip_width = NAN;

    ProjectionMatrix projection_matrix() const;
    bool is_identity() const { return angle == 0; }
    // Compared as numbers: a NaN flip width is never equal, not even to itself.
    friend bool operator==(const Rotation3D& a, const Rotation3D& b) {
        return a.angle == b.angle && a.perspective == b.perspective && a.flip_width == b.flip_width &&
               a.axis.x == b.axis.x && a.axis.y == b.axis.y && a.axis.z == b.axis.z && a.anchor.x == b.anchor.x &&
               a.anchor.y == b.anchor.y && a.anchor.z == b.anchor.z;
    }
    static Mixable can_mix_alone() { return Mixable::mixable; }
    // A flipped and an unflipped rotation do not mix.
    Mixable can_mix_other(const Rotation3D& other) const {
        return std::isfinite(flip_width) == std::isfinite(other.flip_width) ? Mixable::mixable : Mixable::none;
    }
    void mix(const Rotation3D* other, float t);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    void print(SexpString& sexp) const;
};

// A projective matrix: what is drawn through it may leave the plane of affine maps, so an
// item it does not keep affine is drawn into a layer that the matrix projects.
struct Projection {
    static constexpr uint32_t kind = 6;
    static constexpr bool projective = true;
    ProjectionMatrix projection;

    const ProjectionMatrix& projection_matrix() const { return projection; }

    bool operator==(const Projection&) const = default;
    static Mixable can_mix_alone() { return Mixable::mixable; }
    void mix(const Projection* other, float t) { projection.mix(other ? other->projection : ProjectionMatrix{}, t); }
    void encode(ProtobufEncoder& encoder) const { projection.encode(encoder); }
    void decode(ProtobufDecoder& decoder) { projection.decode(decoder); }
    void print(SexpString& sexp) const;
};

} // namespace QX::GeometryStyle

namespace QX::DisplayList {

// The matrix m given in the style space c, as it acts on device space.
AffineTransform conjugated(const AffineTransform& m, const AffineTransform& c);
ProjectionMatrix conjugated(const ProjectionMatrix& p, const AffineTransform& c);

// Moves the item by the conjugated matrix, joins the style's clips and draws it on.
void affine_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const AffineTransform& m,
                       const AffineTransform& c, const ClipNode* clip);

// Projects the item through the conjugated matrix: moved in place when the matrix is
// affine and the item's blend allows it, else wrapped in a layer whose effect is the
// projection (multiplied into one it already has).
void projection_style_draw(Builder& builder, Layer& layer, Item* item, uint32_t flags, const ProjectionMatrix& p,
                           const AffineTransform& c, const ClipNode* clip);

// The region an item moved by the matrix m in the style space c must cover to draw the
// rect: the rect stays, its transform takes the move back.
void affine_style_roi(Rect& rect, AffineTransform& transform, const AffineTransform& m, const AffineTransform& c);
// The rect moved into the style space and mapped back through the projection; infinite
// when it reaches the projection's horizon.
void projection_style_roi(Rect& rect, AffineTransform& transform, const ProjectionMatrix& p, const AffineTransform& c);

template <typename T>
class GeometryMatrixStyle : public Style {
public:
    T function;

    explicit GeometryMatrixStyle(const T& function = T()) : function(function) {}

    uint32_t type_id() const override { return (T::kind << 12) | 6; }
    Style* copy(Builder& builder) const override;
    void draw(Builder& builder, Layer& layer, Item* item, uint32_t flags) override;
    Rect bounds(const StyleList* enclosed, const Item& item, uint32_t flags) const override;
    void map_roi(Rect& rect, AffineTransform& transform) const override;
    Mixable can_mix(const Interpolator::Contents&, const Style* other) const override;
    Style* mix(const Interpolator::State& state, const Style* other, CachedTransform& transform) const override;
    void encode(ProtobufEncoder& encoder) const override;
    void print(SexpString& sexp, uint32_t print_flags) const override;
};

// A projection added to a drawing state; its copies and in-betweens are the plain
// geometry form, which it differs from only in its archive field.
class ProjectionStyle final : public GeometryMatrixStyle<GeometryStyle::Projection> {
public:
    explicit ProjectionStyle(const ProjectionMatrix& matrix = ProjectionMatrix{})
        : GeometryMatrixStyle(GeometryStyle::Projection{matrix}) {}
    void encode(ProtobufEncoder& encoder) const override;
};

extern template class GeometryMatrixStyle<GeometryStyle::Rotation>;
extern template class GeometryMatrixStyle<GeometryStyle::Scale>;
extern template class GeometryMatrixStyle<GeometryStyle::Rotation3D>;
extern template class GeometryMatrixStyle<GeometryStyle::Translation>;
extern template class GeometryMatrixStyle<GeometryStyle::Affine>;
extern template class GeometryMatrixStyle<GeometryStyle::Projection>;

} // namespace QX::DisplayList
