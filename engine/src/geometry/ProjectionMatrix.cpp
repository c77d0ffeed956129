/*
 * Arithmetic on 3x3 float matrices, stored row by row and acting on row vectors: (x, y, 1) times
 * the matrix gives (X, Y, W), and the projected point is (X / W, Y / W). A product therefore
 * applies its left factor first, and m[6], m[7] hold the translation. Inverting, and mapping a
 * rectangle back, take a shorter route through AffineTransform when the matrix is affine.
 * Operations that can fail return false and leave their argument as it was.
 */
#include "geometry/Geometry.h"

#include "base/ProtobufDecoder.h"
#include "base/ProtobufEncoder.h"

#include <cmath>

namespace QX {

bool ProjectionMatrix::invert() {
    if (is_affine()) {
        AffineTransform transform = affine();
        if (!transform.invert()) return false;
        // The last column is written as exact 0, 0, 1, so the inverse still passes is_affine.
        const float values[9] = {static_cast<float>(transform.a),  static_cast<float>(transform.b),  0,
                                 static_cast<float>(transform.c),  static_cast<float>(transform.d),  0,
                                 static_cast<float>(transform.tx), static_cast<float>(transform.ty), 1};
        std::copy(values, values + 9, m);
        return true;
    }
    const float* e = m;
    const float det =
        e[0] * (e[4] * e[8] - e[7] * e[5]) - e[1] * (e[3] * e[8] - e[6] * e[5]) + e[2] * (e[3] * e[7] - e[6] * e[4]);
    if (det == 0) return false;
    const float r = 1 / det;
    // Transposed cofactors over the determinant, gathered in a local array because e points into
    // m: writing in place would feed finished entries into later ones.
    const float inverse[9] = {
        (e[4] * e[8] - e[5] * e[7]) * r, (e[2] * e[7] - e[1] * e[8]) * r, (e[1] * e[5] - e[2] * e[4]) * r,
        (e[5] * e[6] - e[3] * e[8]) * r, (e[0] * e[8] - e[2] * e[6]) * r, (e[2] * e[3] - e[0] * e[5]) * r,
        (e[3] * e[7] - e[4] * e[6]) * r, (e[1] * e[6] - e[0] * e[7]) * r, (e[0] * e[4] - e[1] * e[3]) * r,
    };
    std::copy(inverse, inverse + 9, m);
    return true;
}

ProjectionMatrix operator*(const ProjectionMatrix& P, const ProjectionMatrix& Q) {
    ProjectionMatrix result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += P.m[row * 3 + k] * Q.m[k * 3 + column];
            result.m[row * 3 + column] = sum;
        }
    }
    return result;
}

ProjectionMatrix operator*(const AffineTransform& A, const ProjectionMatrix& P) {
    // Sums run in double and round to float once per entry, unlike the product of two projection
    // matrices, which accumulates in float.
    const double rows[3][3] = {{A.a, A.b, 0}, {A.c, A.d, 0}, {A.tx, A.ty, 1}};
    ProjectionMatrix result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += rows[row][k] * P.m[k * 3 + column];
            result.m[row * 3 + column] = static_cast<float>(sum);
        }
    }
    return result;
}

ProjectionMatrix operator*(const ProjectionMatrix& P, const AffineTransform& A) {
    // Stored transposed: columns[column][k] is row k, column `column` of the affine matrix.
    const double columns[3][3] = {{A.a, A.c, A.tx}, {A.b, A.d, A.ty}, {0, 0, 1}};
    ProjectionMatrix result;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += static_cast<double>(P.m[row * 3 + k]) * columns[column][k];
            result.m[row * 3 + column] = static_cast<float>(sum);
        }
    }
    return result;
}

ProjectionMatrix& operator*=(ProjectionMatrix& P, const ProjectionMatrix& Q) {
    P = P * Q;
    return P;
}

// Translates before the matrix applies: the last row gains tx times the first row plus ty times
// the second.
void ProjectionMatrix::translate(float tx, float ty) {
    for (int column = 0; column < 3; ++column) m[6 + column] += tx * m[column] + ty * m[3 + column];
}

// Translates after projection: adding tx * W to X makes X / W grow by exactly tx, hence the factor
// from the third column.
void ProjectionMatrix::translate_right(float tx, float ty) {
    for (int row = 0; row < 3; ++row) {
        m[row * 3] += tx * m[row * 3 + 2];
        m[row * 3 + 1] += ty * m[row * 3 + 2];
    }
}

void ProjectionMatrix::mix(const ProjectionMatrix& other, float t) {
    for (int i = 0; i < 9; ++i) m[i] += (other.m[i] - m[i]) * t;
}

bool unapply(Point2f& point, const ProjectionMatrix& matrix) {
    const float* m = matrix.m;
    const double px = point.x, py = point.y;
    // (X / W, Y / W) = point, linear in the source (x, y).
    const double a11 = m[0] - px * m[2], a12 = m[3] - px * m[5], b1 = px * m[8] - m[6];
    // Cramer's rule solves the pair. With the identity but m[2] = 0.5, the point (1, 0) gives a11
    // = 0.5, b1 = 1, det = 0.5, so x = 2; there W = 2 and 2 / 2 = 1.
    const double a21 = m[1] - py * m[2], a22 = m[4] - py * m[5], b2 = py * m[8] - m[7];
    const double det = a11 * a22 - a12 * a21;
    if (det == 0) return false;
    const double x = (b1 * a22 - a12 * b2) / det;
    const double y = (a11 * b2 - b1 * a21) / det;
    // W must be positive at the solution; the negated test also rejects NaN. In the same example
    // (3, 0) solves to x = -6, where W = -2, so it fails.
    if (!(m[8] + x * m[2] + y * m[5] > 0)) return false;
    point = {static_cast<float>(x), static_cast<float>(y)};
    return true;
}

bool unapply(Rect& rect, const ProjectionMatrix& matrix) {
    if (matrix.is_affine()) {
        AffineTransform inverse = matrix.affine();
        if (!inverse.invert()) return false;
        rect = rect * inverse;
        return true;
    }
    // Corners are mapped as copies, so one that fails leaves rect unchanged. The result is the box
    // around the four sources, which can cover more than their quadrilateral.
    Point2f corners[4] = {{rect.origin.x, rect.origin.y},
                          {rect.origin.x + rect.size.x, rect.origin.y},
                          {rect.origin.x + rect.size.x, rect.origin.y + rect.size.y},
                          {rect.origin.x, rect.origin.y + rect.size.y}};
    for (auto& corner : corners) {
        if (!unapply(corner, matrix)) return false;
    }
    Point2f lo = corners[0], hi = corners[0];
    for (const auto& corner : corners) {
        lo = {std::fmin(lo.x, corner.x), std::fmin(lo.y, corner.y)};
        hi = {std::fmax(hi.x, corner.x), std::fmax(hi.y, corner.y)};
    }
    rect = Rect::from_bounds(lo, hi);
    return true;
}

// Entry m[i] travels as field i + 1, and only if it differs from the identity's: a pure
// translation by (5, 0) writes just field 7.
void ProjectionMatrix::encode(ProtobufEncoder& encoder) const {
    const ProjectionMatrix identity;
    for (uint32_t field = 1; field <= 9; ++field) {
        if (m[field - 1] != identity.m[field - 1]) encoder.float_field(field, m[field - 1]);
    }
}

// Fields not present keep their current values, so the matrix must be the identity beforehand to
// get back what encode wrote. A repeated field overwrites the earlier one.
void ProjectionMatrix::decode(ProtobufDecoder& decoder) {
    while (const auto field = decoder.next_field()) {
        const uint32_t number = ProtobufDecoder::field_number(field);
        if (number >= 1 && number <= 9) {
            m[number - 1] = decoder.float_field(field);
        } else {
            decoder.skip_field(field);
        }
    }
}

} // namespace QX
