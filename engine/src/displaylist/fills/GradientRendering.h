#pragma once

// What the GPU shaders read to paint a gradient or a mesh: the gradient's geometry and
// colour globals, its stop tables (its fill key is a GradientKey of gpu/DrawFormats.h), and a forward-difference walker over cubic curves that
// both the stop subdivision and the mesh patches step with.

#include "base/Half.h"
#include "color/ColorSpace.h"
#include "gpu/DrawFormats.h"

#include <array>
#include <cstdint>

namespace QX {

namespace Shader {

struct GradientGeometry {
    float matrix[6] = {}; // normalised device coordinates to the gradient's canonical space
    float p0 = 0, p1 = 0, p2 = 0;
};

struct GradientColor {
    half4 color0{}, color1{}; // the two-colour form, premultiplied
    half shape = half(0.0f);
    uint16_t last_index = 0;
};

struct GradientGlobals {
    using Geometry = GradientGeometry;
    using Color = GradientColor;
    Geometry geometry;
    Color color;
};

} // namespace Shader

// Steps along a cubic Bezier curve with control values p0..p3 in n equal parameter steps
// by forward differences.
template <typename T>
struct CubicIterator {
    T value, d1, d2, d3;

    CubicIterator(const T& p0, const T& p1, const T& p2, const T& p3, int n) {
        const float h = 1.0f / float(n), h2 = h * h, h3 = h2 * h;
        const T a = (p1 - p0) * 3.0f;
        const T b = (p2 - p1 * 2.0f + p0) * 3.0f;
        const T c = p3 - p2 * 3.0f + p1 * 3.0f - p0;
        value = p0;
        d1 = a * h + b * h2 + c * h3;
        d2 = b * (2 * h2) + c * (6 * h3);
        d3 = c * (6 * h3);
    }
    void step() {
        value = value + d1;
        d1 = d1 + d2;
        d2 = d2 + d3;
    }
};

// The slope of a smooth channel at a point from the differences before and after it: zero at
// an extremum, never more than three times either difference.
float smooth_tangent(float before, float after);

// The power-basis coefficients (a0..a3, colour at s = a0 + s (a1 + s (a2 + s a3))) of one
// channel of a smooth segment from c1 to c2, whose outer neighbours are c0 and c3.
std::array<float, 4> smooth_coefficients(float c0, float c1, float c2, float c3);

// A float pair with the arithmetic the walker needs.
struct Vec2f {
    float x = 0, y = 0;
    friend Vec2f operator+(Vec2f a, Vec2f b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2f operator-(Vec2f a, Vec2f b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2f operator*(Vec2f a, float k) { return {a.x * k, a.y * k}; }
};

} // namespace QX
