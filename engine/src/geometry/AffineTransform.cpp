/*
 * Multiplies, inverts, measures, blends and archives 2D affine matrices. A product applies its
 * left factor first, and blending treats a null pointer as the identity. A blend takes the
 * simplest form that fits: equal linear parts move just the translation, axis-aligned pairs go
 * entry by entry, and other pairs are split into scale, shear and rotation, blended and
 * recomposed. Encoding leaves out identity entries, so decoding relies on a target that already
 * holds the identity.
 */
#include "geometry/Geometry.h"

#include "base/Heap.h"
#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"
#include "base/SexpString.h"
#include "geometry/TextForm.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QX {

const AffineTransform& AffineTransform::identity() {
    static const AffineTransform transform;
    return transform;
}

// A acts first: its translation runs through B's linear part before B's translation is added.
// Moving by 1 in x and then doubling gives tx = 1 * 2 + 0 = 2; the other order gives 1.
AffineTransform operator*(const AffineTransform& A, const AffineTransform& B) {
    return {A.a * B.a + A.b * B.c, A.a * B.b + A.b * B.d,          A.c * B.a + A.d * B.c,
            A.c * B.b + A.d * B.d, A.tx * B.a + A.ty * B.c + B.tx, A.tx * B.b + A.ty * B.d + B.ty};
}

// Returns false and leaves the matrix as it was when the determinant is exactly 0; a tiny one
// still inverts.
bool AffineTransform::invert() {
    const double det = determinant();
    if (det == 0) return false;
    const double r = 1 / det;
    const double na = d * r, nb = -b * r, nc = -c * r, nd = a * r;
    const double ntx = -(tx * na + ty * nc), nty = -(tx * nb + ty * nd);
    *this = {na, nb, nc, nd, ntx, nty};
    return true;
}

// The mean of the two row lengths, so a = 3, d = 1 gives 2. Squares that round to 1 in single
// precision return exactly 1, which keeps a pure rotation from picking up a stray scale.
float AffineTransform::scale() const {
    if (a == d && b == 0 && c == 0) return static_cast<float>(std::fabs(a));
    if (a == 0 && d == 0 && b == c) return static_cast<float>(std::fabs(b));
    const auto sx2 = static_cast<float>(a * a + b * b);
    const auto sy2 = static_cast<float>(c * c + d * d);
    if (sx2 == 1.0f && sy2 == 1.0f) return 1.0f;
    return (std::sqrt(sx2) + std::sqrt(sy2)) / 2;
}

double AffineTransform::max_stretch() const {
    // The larger singular value of the linear part.
    const double sum = a * a + b * b + c * c + d * d;
    // The sum is the two squared singular values added, and the determinant is their product up to
    // sign. For a = 3, d = 2: sum 13, det 6, inner root 5, result sqrt(18 / 2) = 3. The clamp
    // keeps rounding from putting a negative number under the root when both values are equal.
    const double det = determinant();
    return std::sqrt((sum + std::sqrt(std::max(sum * sum - 4 * det * det, 0.0))) / 2);
}

AffineTransform::Scale2 AffineTransform::scale2() const {
    if (a == d && b == 0 && c == 0) return {static_cast<float>(std::fabs(a)), static_cast<float>(std::fabs(a))};
    if (a == 0 && d == 0 && b == c) return {static_cast<float>(std::fabs(b)), static_cast<float>(std::fabs(b))};
    const auto sx2 = static_cast<float>(a * a + b * b);
    const auto sy2 = static_cast<float>(c * c + d * d);
    if (sx2 == 1.0f && sy2 == 1.0f) return {1, 1};
    return {std::sqrt(sx2), std::sqrt(sy2)};
}

Mixable can_mix(const AffineTransform& A, const AffineTransform& B) {
    if (A == B) return Mixable::equal;
    const double p = A.determinant(), q = B.determinant();
    // Blending between a mirrored and an unmirrored matrix would pass through a collapsed one, so
    // the signs must agree. A zero determinant matches neither sign.
    if ((p > 0 && q > 0) || (p < 0 && q < 0)) return Mixable::mixable;
    return Mixable::none;
}

Mixable can_mix(const AffineTransform* A, const AffineTransform* B) {
    if (A == B) return Mixable::equal;
    return can_mix(A ? *A : AffineTransform::identity(), B ? *B : AffineTransform::identity());
}

// The linear part is (scale) x (shear) x (rotation) for row vectors: scale first.
TransformComponents decompose(const AffineTransform& m) {
    TransformComponents parts{};
    parts.tx = m.tx;
    parts.ty = m.ty;
    // The length is not negative, so a mirroring shows up as a negative scale_y.
    parts.scale_x = std::hypot(m.a, m.b);
    parts.rotation = parts.scale_x == 0 ? 0 : std::atan2(m.b, m.a);
    const double cosine = std::cos(parts.rotation), sine = std::sin(parts.rotation);
    parts.scale_y = m.d * cosine - m.c * sine;
    parts.shear = parts.scale_y == 0 ? 0 : (m.c * cosine + m.d * sine) / parts.scale_y;
    return parts;
}

AffineTransform compose(const TransformComponents& p) {
    const double cosine = std::cos(p.rotation), sine = std::sin(p.rotation);
    return {p.scale_x * cosine,
            p.scale_x * sine,
            p.scale_y * (p.shear * cosine - sine),
            p.scale_y * (p.shear * sine + cosine),
            p.tx,
            p.ty};
}

AffineTransform mix(const AffineTransform& A, const AffineTransform& B, float t) {
    const double s = t;
    auto lerp = [s](double x, double y) { return x + (y - x) * s; };
    if (A.a == B.a && A.b == B.b && A.c == B.c && A.d == B.d) {
        AffineTransform result = A;
        result.tx = lerp(A.tx, B.tx);
        result.ty = lerp(A.ty, B.ty);
        return result;
    }
    // Entry-by-entry blending keeps the zero entries at zero, so axis-aligned content stays
    // aligned on the way.
    const bool keep_axes = A.b == 0 && A.c == 0 && B.b == 0 && B.c == 0;
    const bool swap_axes = A.a == 0 && A.d == 0 && B.a == 0 && B.d == 0;
    if (keep_axes || swap_axes) {
        return {lerp(A.a, B.a), lerp(A.b, B.b), lerp(A.c, B.c), lerp(A.d, B.d), lerp(A.tx, B.tx), lerp(A.ty, B.ty)};
    }
    TransformComponents p = decompose(A), q = decompose(B);
    constexpr double pi = std::numbers::pi;
    if ((p.scale_x < 0 && q.scale_y < 0) || (p.scale_y < 0 && q.scale_x < 0)) {
        p.scale_x = -p.scale_x;
        p.scale_y = -p.scale_y;
        p.rotation += p.rotation < 0 ? pi : -pi;
    }
    // A rotation of exactly 0 is taken as a full turn, so a half turn from 0 runs through 3/2 pi.
    if (p.rotation == 0) p.rotation = 2 * pi;
    if (q.rotation == 0) q.rotation = 2 * pi;
    // Takes the shorter way round: 170 to -170 degrees differ by 340, so the start becomes -190
    // and the blend turns 20 degrees.
    if (std::fabs(p.rotation - q.rotation) > pi) {
        if (p.rotation > q.rotation) {
            p.rotation -= 2 * pi;
        } else {
            q.rotation -= 2 * pi;
        }
    }
    return compose({lerp(p.scale_x, q.scale_x), lerp(p.scale_y, q.scale_y), lerp(p.shear, q.shear),
                    lerp(p.rotation, q.rotation), lerp(p.tx, q.tx), lerp(p.ty, q.ty)});
}

void mix(Heap& heap, const AffineTransform*& p, const AffineTransform* q, float t) {
    if (p == q) return;
    const AffineTransform& from = p ? *p : AffineTransform::identity();
    const AffineTransform& to = q ? *q : AffineTransform::identity();
    // The result is a new object in the heap; the matrix p pointed to stays unchanged for its
    // other holders.
    auto* mixed = new (heap.alloc(sizeof(AffineTransform), 15)) AffineTransform(mix(from, to, t));
    p = mixed;
}

void AffineTransform::encode(ProtobufEncoder& encoder) const {
    const double values[6] = {a, b, c, d, tx, ty};
    const float identity_values[6] = {1, 0, 0, 1, 0, 0};
    for (uint32_t field = 1; field <= 6; ++field) {
        const auto value = static_cast<float>(values[field - 1]);
        // The comparison is made after narrowing to float, so a value that rounds to its identity
        // entry is not written.
        if (value != identity_values[field - 1]) encoder.float_field(field, value);
    }
}

void AffineTransform::decode(ProtobufDecoder& decoder) {
    double* values[6] = {&a, &b, &c, &d, &tx, &ty};
    while (const auto field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        if (number >= 1 && number <= 6) {
            *values[number - 1] = decoder.float_field(field);
        } else {
            decoder.skip_field(field);
        }
    }
}

std::string AffineTransform::description() const { return format_pairs({a, b, c, d, tx, ty}); }

void print_ctm(SexpString& sexp, const AffineTransform* t) {
    if (t) sexp.printf(false, "(CTM %s)", t->description().c_str());
}

} // namespace QX
