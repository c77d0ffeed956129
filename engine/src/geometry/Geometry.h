#pragma once

// The plain geometric values of the engine: float rectangles, affine transforms of
// doubles, projection matrices and integer pixel bounds.

#include <cfloat>
#include <cstdint>
#include <string>

namespace QX {

class Heap;
class ProtobufEncoder;
class ProtobufDecoder;

// 1 / x by a first estimate refined twice, as the GPU-facing code computes it.
inline float refined_reciprocal(float x) {
    float r = 1.0f / x;
    r = r * (2 - x * r);
    return r * (2 - x * r);
}

// How two values interpolate: 0 cannot, 1 mixes, 2 mixes with its geometry unchanged,
// 3 is copied, 4 is equal. Several answers combine to their minimum.
enum class Mixable : uint8_t { none = 0, mixable = 1, still = 2, copy = 3, equal = 4 };
inline Mixable min(Mixable a, Mixable b) { return static_cast<uint8_t>(a) < static_cast<uint8_t>(b) ? a : b; }

struct Point2f {
    float x = 0, y = 0;
    friend bool operator==(const Point2f&, const Point2f&) = default;
};

struct AffineTransform;
class SexpString;
struct ProjectionMatrix;

struct Rect {
    Point2f origin;
    Point2f size;

    Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin{x, y}, size{width, height} {}

    static Rect infinite() { return Rect(-FLT_MAX / 2, -FLT_MAX / 2, FLT_MAX, FLT_MAX); }
    static Rect from_bounds(Point2f min, Point2f max);
    static Rect from_bounds_inner(Point2f min, Point2f max);
    static bool representable_cgrect(double x, double y, double width, double height);

    bool is_empty() const { return size.x == 0 || size.y == 0; }
    bool is_infinite() const { return size.x == FLT_MAX || size.y == FLT_MAX; }
    // Origin at the min corner, size made non-negative.
    Rect normalized() const;
    Point2f min() const { return normalized().origin; }
    Point2f max() const;

    bool is_integral(float epsilon) const;
    bool contains(Point2f point) const;
    bool contains(const Rect& other) const;
    bool contains(const AffineTransform& transform, const Rect& other) const;
    bool intersects(const Rect& other) const;

    void Union(const Rect& other);
    void intersect(const Rect& other);
    void translate(float dx, float dy);
    bool inset(float dx, float dy);
    void round_outwards_by_scale(float scale);
    // Re-expresses the rect from the space of current into that of target; current becomes target.
    void move(AffineTransform& current, const AffineTransform& target);
    void move_identity(AffineTransform& current);

    std::string description() const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

Rect operator*(const Rect& rect, const AffineTransform& transform);
Rect operator*(const Rect& rect, const ProjectionMatrix& matrix);
Rect mix(const Rect& a, const Rect& b, float t);

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static const AffineTransform& identity();
    bool is_identity() const { return *this == identity(); }
    double determinant() const { return a * d - b * c; }
    bool invert();
    float scale() const;
    struct Scale2 {
        float x, y;
    };
    Scale2 scale2() const;
    // How much the transform lengthens a vector in the direction it stretches most: a
    // tolerance in the output, divided by this, holds in the input.
    double max_stretch() const;
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    std::string description() const;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// A applied first, then B.
AffineTransform operator*(const AffineTransform& A, const AffineTransform& B);
Mixable can_mix(const AffineTransform& A, const AffineTransform& B);
// Null stands for the identity.
Mixable can_mix(const AffineTransform* A, const AffineTransform* B);
AffineTransform mix(const AffineTransform& A, const AffineTransform& B, float t);
// p points to the mixed transform afterwards, a new block in the heap.
void mix(Heap& heap, const AffineTransform*& p, const AffineTransform* q, float t);

// Scale, shear, rotation and translation whose composition gives the transform back.
struct TransformComponents {
    double scale_x, scale_y, shear, rotation, tx, ty;
};
TransformComponents decompose(const AffineTransform& transform);
AffineTransform compose(const TransformComponents& components);

struct ProjectionMatrix {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    bool is_affine() const { return m[2] == 0 && m[5] == 0 && m[8] == 1; }
    AffineTransform affine() const { return {m[0], m[1], m[3], m[4], m[6], m[7]}; }
    bool invert();
    void translate(float tx, float ty);
    void translate_right(float tx, float ty);
    void mix(const ProjectionMatrix& other, float t);
    void encode(ProtobufEncoder& encoder) const;
    void decode(ProtobufDecoder& decoder);
    friend bool operator==(const ProjectionMatrix&, const ProjectionMatrix&) = default;
};

ProjectionMatrix operator*(const ProjectionMatrix& P, const ProjectionMatrix& Q);
ProjectionMatrix operator*(const AffineTransform& A, const ProjectionMatrix& P);
ProjectionMatrix operator*(const ProjectionMatrix& P, const AffineTransform& A);
ProjectionMatrix& operator*=(ProjectionMatrix& P, const ProjectionMatrix& Q);
// The source point the matrix projects onto point; false when there is none in front.
bool unapply(Point2f& point, const ProjectionMatrix& matrix);
bool unapply(Rect& rect, const ProjectionMatrix& matrix);

// "(CTM [a b; c d; tx ty])" in a description; nothing for null.
void print_ctm(SexpString& sexp, const AffineTransform* transform);

} // namespace QX
